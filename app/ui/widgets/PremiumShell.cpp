#include "ui/widgets/PremiumShell.h"

#include "ui/theme/AppTheme.h"

#include <QLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace ledgora {

namespace {

constexpr int kMarginH = 24;
constexpr int kMarginV = 32;

// Lays out one widget centred in the free space, as wide as it asks for (or as wide as
// allowed when it expands), capped at a maximum width, and as tall as it needs.
class CenteredLayout : public QLayout
{
public:
    CenteredLayout(QWidget *parent, int maxWidth)
        : QLayout(parent)
        , m_maxWidth(maxWidth)
    {
        setContentsMargins(kMarginH, kMarginV, kMarginH, kMarginV);
    }
    ~CenteredLayout() override { delete m_item; }

    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0)
            return nullptr;
        QLayoutItem *item = m_item;
        m_item = nullptr;
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }

    QSize sizeHint() const override { return wrap(contentHint()); }
    QSize minimumSize() const override
    {
        if (!m_item)
            return wrap(QSize(0, 0));
        QSize min = m_item->minimumSize();
        min.setWidth(qMin(min.width(), m_maxWidth));
        return wrap(min);
    }

    bool hasHeightForWidth() const override { return m_item != nullptr; }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        return contentHeight(contentWidth(width - m.left() - m.right())) + m.top() + m.bottom();
    }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        const QRect inner = rect.marginsRemoved(contentsMargins());
        const int w = contentWidth(inner.width());
        const int h = contentHeight(w);
        const int x = inner.x() + qMax(0, (inner.width() - w) / 2);
        const int y = inner.y() + qMax(0, (inner.height() - h) / 2);
        m_item->setGeometry(QRect(x, y, w, qMax(h, 0)));
    }

private:
    QSize wrap(QSize s) const
    {
        const QMargins m = contentsMargins();
        return QSize(s.width() + m.left() + m.right(), s.height() + m.top() + m.bottom());
    }
    QSize contentHint() const
    {
        if (!m_item)
            return QSize(0, 0);
        QSize hint = m_item->sizeHint();
        hint.setWidth(qMin(hint.width(), m_maxWidth));
        if (m_item->hasHeightForWidth())
            hint.setHeight(m_item->heightForWidth(hint.width()));
        return hint;
    }
    int contentWidth(int available) const
    {
        if (!m_item)
            return 0;
        const int cap = qMin(available, qMin(m_maxWidth, m_item->maximumSize().width()));
        const bool expands = m_item->expandingDirections() & Qt::Horizontal;
        int w = expands ? cap : qMin(m_item->sizeHint().width(), cap);
        w = qMax(w, qMin(m_item->minimumSize().width(), m_maxWidth));
        return qMax(0, w);
    }
    int contentHeight(int width) const
    {
        if (!m_item)
            return 0;
        int h = m_item->hasHeightForWidth() ? m_item->heightForWidth(width) : m_item->sizeHint().height();
        return qMax(h, m_item->minimumSize().height());
    }

    QLayoutItem *m_item = nullptr;
    int m_maxWidth;
};

} // namespace

PremiumShell::PremiumShell(QWidget *content, int maxWidth, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("premiumShell"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("premiumShellScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not a tab stop of its own: Tab goes from field to field, and the area scrolls to the one
    // that takes focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("premiumShellPage"));
    auto *layout = new CenteredLayout(page, maxWidth);
    if (content)
        layout->addWidget(content);
    m_scroll->setWidget(page);
    // QScrollArea makes its widget fill its background; the glow must show through.
    page->setAutoFillBackground(false);
}

int PremiumShell::availableContentWidth() const
{
    return qMax(0, qMin(width() - 2 * kMarginH, m_maxWidth));
}

void PremiumShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    const int width = qMax(0, qMin(event->size().width() - 2 * kMarginH, m_maxWidth));
    if (width != m_lastWidth) {
        m_lastWidth = width;
        emit contentWidthChanged(width);
    }
}

void PremiumShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The glow is centred near the top-right corner: alignment (0.85, -0.8), where (-1,-1) is
    // the top-left and (1,1) the bottom-right corner. Its radius is 1.15 times the shorter
    // side of the page.
    const qreal w = width();
    const qreal h = height();
    const QPointF centre(w / 2.0 * (1 + 0.85), h / 2.0 * (1 - 0.8));
    const qreal radius = 1.15 * qMin(w, h);
    QRadialGradient glow(centre, qMax<qreal>(radius, 1.0));
    glow.setColorAt(0.0, QColor(AppTheme::glowBrown));
    glow.setColorAt(0.34, QColor(AppTheme::glowDark));
    glow.setColorAt(1.0, QColor(AppTheme::pageBackground));
    p.fillRect(rect(), glow);
}

} // namespace ledgora
