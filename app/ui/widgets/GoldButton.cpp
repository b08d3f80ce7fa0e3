#include "ui/widgets/GoldButton.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace ledgora {

namespace {
constexpr int kHeight = 56;
constexpr int kRadius = 16;
constexpr int kIconSize = 20;
constexpr int kIconGap = 8;
constexpr int kPaddingH = 24;
constexpr int kSpinnerSize = 18;

QFont labelFont()
{
    return AppTheme::font(16, 800);
}
} // namespace

GoldButton::GoldButton(const QString &text, Action action, const QString &iconName, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
{
    setObjectName(QStringLiteral("goldButton"));
    setText(text);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(40);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 24) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &GoldButton::runAction);
    setAction(std::move(action));
}

void GoldButton::setAction(Action action)
{
    m_action = std::move(action);
    setEnabled(bool(m_action));
}

void GoldButton::setIconName(const QString &name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    updateGeometry();
    update();
}

void GoldButton::setBusy(bool busy, const QString &busyText)
{
    if (busy == m_busy) {
        if (busy && !busyText.isEmpty())
            setText(busyText);
        return;
    }
    m_busy = busy;
    if (busy) {
        m_idleText = text();
        if (!busyText.isEmpty())
            setText(busyText);
        setDown(false);
        m_spinnerAngle = 0;
        m_spinnerTimer->start();
    } else {
        m_spinnerTimer->stop();
        setText(m_idleText);
    }
    updateGeometry();
    update();
}

void GoldButton::runAction()
{
    // A press can still arrive through click(); the busy flag refuses it here too.
    if (m_busy || !m_action)
        return;
    // Copy: the action may replace this button's action or delete the screen around it.
    Action action = m_action;
    action();
}

QSize GoldButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    int content = fm.horizontalAdvance(text());
    if (!m_iconName.isEmpty() || m_busy)
        content += kIconSize + kIconGap;
    return QSize(content + 2 * kPaddingH, kHeight);
}

QSize GoldButton::minimumSizeHint() const
{
    return QSize(2 * kPaddingH + kIconSize, kHeight);
}

void GoldButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);

    const bool enabled = isEnabled();
    if (!enabled)
        p.setOpacity(0.42);
    p.fillPath(shape, AppTheme::goldGradient(box.left(), box.right()));

    // Press, hover and focus feedback: a black veil over the gradient.
    if (enabled && !m_busy) {
        qreal veil = 0;
        if (isDown())
            veil = 0.12;
        else if (hasFocus() && focusPolicy() != Qt::NoFocus)
            veil = 0.10;
        else if (m_hovered)
            veil = 0.08;
        if (veil > 0)
            p.fillPath(shape, AppTheme::color(AppTheme::onAccent, veil));
    }

    const QColor ink(AppTheme::onAccent);
    const QFontMetrics fm(labelFont());
    const bool showsGlyph = m_busy || !m_iconName.isEmpty();
    const int leading = showsGlyph ? kIconSize + kIconGap : 0;
    const int available = qMax(0, width() - 2 * kPaddingH - leading);
    const QString label = fm.elidedText(text(), Qt::ElideRight, available);
    const int contentWidth = leading + fm.horizontalAdvance(label);
    int x = (width() - contentWidth) / 2;
    const int midY = height() / 2;

    if (m_busy) {
        QPen pen(ink, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const qreal inset = (kIconSize - kSpinnerSize) / 2.0;
        const QRectF arc(x + inset, midY - kIconSize / 2.0 + inset, kSpinnerSize, kSpinnerSize);
        p.drawArc(arc.adjusted(1.1, 1.1, -1.1, -1.1), -m_spinnerAngle * 16, 270 * 16);
    } else if (!m_iconName.isEmpty()) {
        materialIcon(m_iconName, ink, kIconSize)
            .paint(&p, QRect(x, midY - kIconSize / 2, kIconSize, kIconSize));
    }
    x += leading;

    p.setFont(labelFont());
    p.setPen(ink);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void GoldButton::mousePressEvent(QMouseEvent *event)
{
    if (m_busy) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void GoldButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_busy) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void GoldButton::keyPressEvent(QKeyEvent *event)
{
    if (m_busy && !event->isAutoRepeat()) {
        const int key = event->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_busy)
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GoldButton::keyReleaseEvent(QKeyEvent *event)
{
    if (m_busy) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void GoldButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GoldButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ledgora
