#include "ui/widgets/TextField.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace ledgora {

namespace {

constexpr int kBoxHeight = AppTheme::fieldPaddingV * 2 + 24; // 16-pixel text on a 24 line
constexpr int kIconBox = 48;   // leading icon and trailing button each sit in a 48 box
constexpr int kLabelX = 16;    // where the floating label starts
constexpr int kGapPadding = 4; // space around the floating label inside the border gap

QFont restingLabelFont()
{
    return AppTheme::font(16);
}

QFont floatingLabelFont()
{
    return AppTheme::font(12);
}

QFont inputFont()
{
    return AppTheme::font(16);
}

// Room above the border for the upper half of the floating label.
int topInset()
{
    return (QFontMetrics(floatingLabelFont()).height() + 1) / 2;
}

} // namespace

FieldFrame::FieldFrame(const QString &label, const QString &iconName, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::IBeamCursor);
    setLeadingIcon(iconName);
}

void FieldFrame::setLabel(const QString &label)
{
    // Screen readers and UI automation find the field by the label the user reads.
    if (m_editor && (m_editor->accessibleName().isEmpty() || m_editor->accessibleName() == m_label))
        m_editor->setAccessibleName(label);
    if (accessibleName().isEmpty() || accessibleName() == m_label)
        setAccessibleName(label);
    m_label = label;
    update();
}

void FieldFrame::setLeadingIcon(const QString &iconName)
{
    if (iconName.isEmpty()) {
        delete m_leading;
        m_leading = nullptr;
    } else if (m_leading) {
        m_leading->setName(iconName);
    } else {
        m_leading = new IconLabel(iconName, QColor(AppTheme::mutedText), AppTheme::defaultIconSize, this);
        m_leading->show();
    }
    layoutChildren();
    update();
}

QToolButton *FieldFrame::setTrailingButton(const QString &iconName,
                                           const QString &toolTip,
                                           std::function<void()> action)
{
    if (!m_trailing) {
        m_trailing = new QToolButton(this);
        m_trailing->setObjectName(QStringLiteral("fieldTrailingButton"));
        m_trailing->setAutoRaise(true);
        m_trailing->setCursor(Qt::PointingHandCursor);
        m_trailing->setFocusPolicy(Qt::NoFocus);
        m_trailing->setFixedSize(40, 40);
        m_trailing->setIconSize(QSize(AppTheme::defaultIconSize, AppTheme::defaultIconSize));
        m_trailing->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border-radius: 20px; }"));
        connect(m_trailing, &QToolButton::clicked, this, [this] {
            if (m_trailingAction) {
                auto action = m_trailingAction;
                action();
            }
        });
        m_trailing->show();
    }
    m_trailing->setToolTip(toolTip);
    m_trailing->setAccessibleName(toolTip);
    m_trailingAction = std::move(action);
    setTrailingIcon(iconName);
    layoutChildren();
    return m_trailing;
}

void FieldFrame::setTrailingIcon(const QString &iconName)
{
    m_trailingIconName = iconName;
    if (m_trailing)
        m_trailing->setIcon(materialIcon(iconName, QColor(AppTheme::mutedText), AppTheme::defaultIconSize));
}

QSize FieldFrame::sizeHint() const
{
    return QSize(280, topInset() + kBoxHeight);
}

QSize FieldFrame::minimumSizeHint() const
{
    return QSize(120, topInset() + kBoxHeight);
}

void FieldFrame::setEditor(QWidget *editor)
{
    m_editor = editor;
    if (editor->accessibleName().isEmpty())
        editor->setAccessibleName(m_label);
    editor->installEventFilter(this);
    setFocusProxy(editor);
    layoutChildren();
    refreshState();
}

bool FieldFrame::isEditorFocused() const
{
    return m_editor && m_editor->hasFocus();
}

void FieldFrame::refreshState()
{
    const bool floating = !m_label.isEmpty() && (isEditorFocused() || hasContent());
    if (floating != m_floating) {
        m_floating = floating;
        floatingChanged(floating);
    }
    update();
}

bool FieldFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshState();
    return QWidget::eventFilter(watched, event);
}

QRect FieldFrame::editorRect() const
{
    const int top = topInset();
    const int left = m_leading ? kIconBox : AppTheme::fieldPaddingH;
    const int right = width() - (m_trailing ? kIconBox : AppTheme::fieldPaddingH);
    // The editor spans the box's full inner height so that a press anywhere reaches it.
    return QRect(left, top + 1, qMax(0, right - left), kBoxHeight - 2);
}

void FieldFrame::layoutChildren()
{
    const int top = topInset();
    if (m_editor)
        m_editor->setGeometry(editorRect());
    if (m_leading) {
        const int s = m_leading->iconSize();
        m_leading->setGeometry((kIconBox - s) / 2, top + (kBoxHeight - s) / 2, s, s);
    }
    if (m_trailing) {
        const QSize s = m_trailing->size();
        m_trailing->move(width() - kIconBox + (kIconBox - s.width()) / 2,
                         top + (kBoxHeight - s.height()) / 2);
    }
}

void FieldFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void FieldFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void FieldFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);

    const int top = topInset();
    const bool focused = isEditorFocused();
    const qreal borderWidth = focused ? AppTheme::fieldFocusedBorderWidth : AppTheme::fieldBorderWidth;
    const QColor borderColor = QColor(focused ? AppTheme::gold : AppTheme::hairline);
    const qreal half = borderWidth / 2.0;
    const QRectF box = QRectF(0, top, width(), kBoxHeight).adjusted(half, half, -half, -half);
    QPainterPath outline;
    outline.addRoundedRect(box, AppTheme::fieldRadius, AppTheme::fieldRadius);
    p.fillPath(outline, QColor(AppTheme::surface));

    const QFontMetricsF floatingMetrics(floatingLabelFont());
    QRectF gap;
    if (m_floating && !m_label.isEmpty()) {
        const qreal labelWidth = floatingMetrics.horizontalAdvance(m_label);
        gap = QRectF(kLabelX - kGapPadding, 0, labelWidth + 2 * kGapPadding, top * 2 + 2);
    }

    p.save();
    if (!gap.isNull()) {
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(gap);
        p.setClipPath(clip.subtracted(hole));
    }
    p.setPen(QPen(borderColor, borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();

    if (m_label.isEmpty())
        return;
    p.setPen(QColor(AppTheme::mutedText));
    if (m_floating) {
        p.setFont(floatingLabelFont());
        p.drawText(QRectF(kLabelX, 0, gap.width(), top * 2),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   m_label);
    } else {
        const QRect r = editorRect();
        p.setFont(restingLabelFont());
        const QString text = QFontMetrics(restingLabelFont()).elidedText(m_label, Qt::ElideRight, r.width());
        p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

TextField::TextField(const QString &label, const QString &iconName, QWidget *parent)
    : FieldFrame(label, iconName, parent)
{
    setObjectName(QStringLiteral("textField"));
    m_edit = new QLineEdit(this);
    m_edit->setProperty("bare", true);
    m_edit->setFont(inputFont());
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { refreshState(); });
    setEditor(m_edit);
}

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setText(const QString &text)
{
    m_edit->setText(text);
}

void TextField::setHint(const QString &hint)
{
    m_hint = hint;
    // Without a label the hint is the only text, so it shows at rest as well.
    m_edit->setPlaceholderText(isFloating() || label().isEmpty() ? hint : QString());
}

void TextField::setPasswordHidden(bool hidden)
{
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

bool TextField::isPasswordHidden() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

bool TextField::hasContent() const
{
    return m_edit && !m_edit->text().isEmpty();
}

void TextField::floatingChanged(bool floating)
{
    m_edit->setPlaceholderText(floating || label().isEmpty() ? m_hint : QString());
}

DropdownField::DropdownField(const QString &label, const QString &iconName, QWidget *parent)
    : FieldFrame(label, iconName, parent)
{
    setObjectName(QStringLiteral("dropdownField"));
    setCursor(Qt::PointingHandCursor);
    m_combo = new QComboBox(this);
    m_combo->setProperty("bare", true);
    m_combo->setFont(inputFont());
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(6);
    setEditor(m_combo);
}

} // namespace ledgora
