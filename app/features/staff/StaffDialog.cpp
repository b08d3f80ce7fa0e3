/*
 * Provides the common frame of the staff dialogs: a heading, a scrolling form and a button row. A
 * derived dialog fills the form through the add helpers, which append to one column in call order,
 * and overrides submit() to act on the main button. The form should be complete before the dialog
 * is shown, because showEvent() measures it to choose the scroll area's height. run() then blocks
 * until the dialog closes and deletes it, so it takes only dialogs made with new.
 */
#include "features/staff/StaffDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// The content opens as tall as it is, up to this; beyond it scrolls.
constexpr int maxContentHeight = 560;

// Sets the eye button for the field's present state, and its click handler flips that state and
// calls this function again. A hidden password gives the "visibility" icon and "Show password";
// one click later it is "visibility_off" and "Hide password".
void showEye(TextField *field)
{
    const bool hidden = field->isPasswordHidden();
    const QString tip = hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password");
    field->setTrailingButton(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), tip,
                             [field] {
                                 field->setPasswordHidden(!field->isPasswordHidden());
                                 showEye(field);
                             });
    // The button shows only an icon, so the tooltip text also serves as its name for screen
    // readers. It is set on every pass to keep up with the state.
    field->trailingButton()->setAccessibleName(tip);
}

} // namespace

StaffDialog::StaffDialog(const QString &title, int width, const QString &mainLabel, bool withCancel,
                         QWidget *parent)
    : QDialog(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("staffDialog"));
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(width);
    // The selector limits the background to the dialog itself. It matches the object name set
    // above, so changing one means changing both.
    setStyleSheet(QStringLiteral("#staffDialog { background: %1; }").arg(QColor(AppTheme::surface).name()));

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("staffDialogTitle"));
    heading->setFont(AppTheme::font(22, 700));
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::onSurface).name()));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("staffDialogBody"));
    body->setAutoFillBackground(false);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(0, 6, 6, 6);
    m_content->setSpacing(12);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("staffDialogScroll"));
    // Lets the body follow the width of the viewport, so that notes wrap inside it. This matters
    // because the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the body, which was made without a parent.
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches on the body's background fill; the transparent style lets the dialog's
    // surface show through. Being bound to the object name, it leaves the form fields alone.
    body->setStyleSheet(QStringLiteral("#staffDialogBody { background: transparent; }"));
    m_scroll = scroll;

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Without this button m_cancel stays null, so users of cancelButton() must allow for that.
    if (withCancel) {
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("cancelButton"));
        AppTheme::setVariant(m_cancel, QStringLiteral("text"));
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(m_cancel);
        buttons->addSpacing(8);
    }
    m_main = new QPushButton(mainLabel, this);
    m_main->setObjectName(QStringLiteral("mainButton"));
    AppTheme::setVariant(m_main, QStringLiteral("filled"));
    // Keeps QDialog from picking this button by itself as the one that Enter presses.
    m_main->setAutoDefault(false);
    // submit() is virtual and is called at click time, when the derived dialog is fully built, so
    // its override runs.
    connect(m_main, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_main);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(16);
    // The stretch gives spare height to the form, while the heading and buttons keep theirs.
    column->addWidget(scroll, 1);
    column->addSpacing(20);
    column->addLayout(buttons);
}

// exec() runs a nested event loop in which the parent page, and with it this dialog, can be
// destroyed. The QPointer turns null in that case, which avoids a second delete and reports false
// whatever the result was.
bool StaffDialog::run(StaffDialog *dialog)
{
    QPointer<StaffDialog> guard(dialog);
    const int result = dialog->exec();
    if (!guard)
        return false;
    delete guard.data();
    return result == QDialog::Accepted;
}

// The inner editor gets a name derived from the field's: "email" gives "emailEdit". Adding the
// field to the content layout gives it its parent and so its owner.
TextField *StaffDialog::addTextField(const QString &label, const QString &objectName)
{
    auto *field = new TextField(label);
    field->setObjectName(objectName);
    field->lineEdit()->setObjectName(objectName + QStringLiteral("Edit"));
    field->lineEdit()->setAccessibleName(label);
    m_content->addWidget(field);
    return field;
}

DropdownField *StaffDialog::addDropdown(const QString &label, const QString &objectName)
{
    auto *field = new DropdownField(label);
    field->setObjectName(objectName);
    field->comboBox()->setObjectName(objectName + QStringLiteral("Combo"));
    field->comboBox()->setAccessibleName(label);
    m_content->addWidget(field);
    return field;
}

QLabel *StaffDialog::addNote(const QString &text, const QString &objectName)
{
    auto *note = new QLabel(text);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    note->setFont(AppTheme::font(12));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));
    m_content->addWidget(note);
    return note;
}

TextField *StaffDialog::addPasswordField(const QString &label, const QString &objectName)
{
    TextField *field = addTextField(label, objectName);
    // Must precede showEye(), which reads this state to choose the icon and the tooltip.
    field->setPasswordHidden(true);
    showEye(field);
    field->trailingButton()->setObjectName(objectName + QStringLiteral("EyeButton"));
    return field;
}

// Sets the height before the base class handles the event. Content 300 pixels tall gives a minimum
// of 300; content 900 tall gives 560 and scrolls. The cast holds because the constructor always
// stores a QScrollArea in m_scroll.
void StaffDialog::showEvent(QShowEvent *event)
{
    QWidget *body = static_cast<QScrollArea *>(m_scroll)->widget();
    m_scroll->setMinimumHeight(qMin(body->sizeHint().height(), maxContentHeight));
    QDialog::showEvent(event);
}

} // namespace ledgora
