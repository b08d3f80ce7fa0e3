#include "ui/widgets/BrandMark.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ledgora {

namespace {

class GoldSquare : public QWidget
{
public:
    GoldSquare(qreal size, QWidget *parent)
        : QWidget(parent)
        , m_size(size)
    {
        const int side = qCeil(size);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, m_size, m_size);
        QPainterPath path;
        path.addRoundedRect(box, 0.28 * m_size, 0.28 * m_size);
        p.fillPath(path, AppTheme::goldGradient(box.left(), box.right()));
        const int icon = AppTheme::defaultIconSize;
        const QRect iconBox(qRound((m_size - icon) / 2), qRound((m_size - icon) / 2), icon, icon);
        materialIcon(QStringLiteral("business_center"), QColor(AppTheme::onAccent), icon)
            .paint(&p, iconBox);
    }

private:
    qreal m_size;
};

QLabel *wordLabel(const QString &text, const QFont &font, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    AppTheme::setTextColor(label, QColor::fromRgba(color));
    return label;
}

} // namespace

BrandMark::BrandMark(qreal size, bool showWords, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("brandMark"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_square = new GoldSquare(size, this);
    row->addWidget(m_square, 0, Qt::AlignVCenter);
    if (showWords) {
        m_words = new QWidget(this);
        auto *column = new QVBoxLayout(m_words);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *name = wordLabel(QStringLiteral("LEDGORA"),
                               AppTheme::font(20, 800, 1.0),
                               AppTheme::onSurface,
                               m_words);
        name->setObjectName(QStringLiteral("brandNameLabel"));
        auto *line = wordLabel(QStringLiteral("BUSINESS"),
                               AppTheme::font(9, 700, 3.1),
                               AppTheme::lightGold,
                               m_words);
        line->setObjectName(QStringLiteral("brandLineLabel"));
        column->addWidget(name);
        column->addWidget(line);
        row->addWidget(m_words, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BrandMark::sizeHint() const
{
    return layout()->sizeHint();
}

QSize BrandMark::minimumSizeHint() const
{
    return layout()->minimumSize();
}

} // namespace ledgora
