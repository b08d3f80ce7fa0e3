#include "features/dashboard/blocks/ActionRow.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QFontMetrics>
#include <QPainter>

namespace ledgora {

namespace {
constexpr int leadingSize = 24;
constexpr int iconGap = 16;
constexpr int trailingSize = 18;
} // namespace

ActionRow::ActionRow(const QString &icon,
                     const QString &title,
                     const QString &subtitle,
                     const Look &look,
                     QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_subtitle(subtitle)
    , m_look(look)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ActionRow::setSubtitle(const QString &subtitle)
{
    if (m_subtitle == subtitle)
        return;
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

QFont ActionRow::titleFont() const
{
    return AppTheme::font(m_look.titleSize, m_look.titleWeight);
}

QFont ActionRow::subtitleFont() const
{
    return AppTheme::font(14);
}

QSize ActionRow::sizeHint() const
{
    const QFontMetrics title(titleFont());
    int height = title.height();
    if (!m_subtitle.isEmpty())
        height += 2 + QFontMetrics(subtitleFont()).height();
    height = std::max(height, leadingSize);
    height += m_look.compact ? 16 : (m_subtitle.isEmpty() ? 28 : 24);
    const int width = padH() * 2 + leadingSize + iconGap + title.horizontalAdvance(text())
                      + (m_look.trailingIcon.isEmpty() ? 0 : trailingSize + 8);
    return {width, height};
}

QSize ActionRow::minimumSizeHint() const
{
    return {padH() * 2 + leadingSize, sizeHint().height()};
}

void ActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(AppTheme::onSurface, isDown() ? 0.08 : 0.04));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

    const qreal dpr = devicePixelRatioF();
    const int left = padH();
    painter.drawPixmap(QRect(left, (height() - leadingSize) / 2, leadingSize, leadingSize),
                       MaterialIcons::pixmap(m_icon, m_look.iconColor, leadingSize, dpr));

    int right = width() - padH();
    if (!m_look.trailingIcon.isEmpty()) {
        right -= trailingSize;
        painter.drawPixmap(QRect(right, (height() - trailingSize) / 2, trailingSize, trailingSize),
                           MaterialIcons::pixmap(m_look.trailingIcon,
                                                 QColor(AppTheme::mutedText),
                                                 trailingSize,
                                                 dpr));
        right -= 8;
    }

    const int textLeft = left + leadingSize + iconGap;
    const int textWidth = std::max(0, right - textLeft);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    const int block = titleMetrics.height()
                      + (m_subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    int top = (height() - block) / 2;

    painter.setFont(titleFont());
    painter.setPen(m_look.titleColor);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    if (!m_subtitle.isEmpty()) {
        top += titleMetrics.height() + 2;
        painter.setFont(subtitleFont());
        painter.setPen(QColor(AppTheme::mutedText));
        painter.drawText(QRect(textLeft, top, textWidth, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }
}

} // namespace ledgora
