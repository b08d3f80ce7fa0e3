#include "features/account/PickerField.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ledgora {

namespace {
constexpr int kPadH = 16;
constexpr int kPadV = 13;
constexpr int kIconSize = 24;
constexpr int kIconGap = 14;
constexpr int kChevronSize = 24;
constexpr int kRadius = 16;

QFont labelFont()
{
    return AppTheme::font(12);
}

QFont valueFont()
{
    return AppTheme::font(16, 600);
}
} // namespace

PickerField::PickerField(const QString &label, const QString &iconName, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_iconName(iconName)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PickerField::setValue(const QString &value, bool placeholder)
{
    m_value = value;
    m_placeholder = placeholder;
    setAccessibleDescription(value);
    update();
}

QSize PickerField::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).height() + 3 + QFontMetrics(valueFont()).height();
    return {280, 2 * kPadV + std::max(text, kIconSize)};
}

QSize PickerField::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void PickerField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, QColor(AppTheme::surface));
    // The ripple of a tap, and a lighter veil while hovered or focused.
    if (isDown() || underMouse())
        painter.fillPath(shape, AppTheme::color(AppTheme::onSurface, isDown() ? 0.08 : 0.04));
    const bool focused = hasFocus();
    painter.setPen(QPen(QColor(focused ? AppTheme::gold : AppTheme::hairline),
                        focused ? AppTheme::fieldFocusedBorderWidth : AppTheme::fieldBorderWidth));
    painter.drawPath(shape);

    const int midY = height() / 2;
    int x = kPadH;
    painter.drawPixmap(x, midY - kIconSize / 2,
                       MaterialIcons::pixmap(m_iconName, QColor(AppTheme::mutedText), kIconSize,
                                             devicePixelRatioF()));
    x += kIconSize + kIconGap;

    const int chevronX = width() - kPadH - kChevronSize;
    painter.drawPixmap(chevronX, midY - kChevronSize / 2,
                       MaterialIcons::pixmap(QStringLiteral("expand_more"), QColor(AppTheme::mutedText),
                                             kChevronSize, devicePixelRatioF()));

    const int textWidth = std::max(0, chevronX - 8 - x);
    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics valueMetrics(valueFont());
    const int textHeight = labelMetrics.height() + 3 + valueMetrics.height();
    int y = midY - textHeight / 2;
    painter.setFont(labelFont());
    painter.setPen(QColor(AppTheme::mutedText));
    painter.drawText(QRect(x, y, textWidth, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(m_label, Qt::ElideRight, textWidth));
    y += labelMetrics.height() + 3;
    painter.setFont(valueFont());
    painter.setPen(QColor(m_placeholder ? AppTheme::hintText : AppTheme::brightText));
    painter.drawText(QRect(x, y, textWidth, valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     valueMetrics.elidedText(m_value, Qt::ElideRight, textWidth));
}

} // namespace ledgora
