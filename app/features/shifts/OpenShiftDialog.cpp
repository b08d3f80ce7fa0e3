/*
 * Takes the cash counted into the drawer and opens a shift with it through the ShiftStore; the
 * dialog closes only when the store accepts.
 */
#include "features/shifts/OpenShiftDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MoneyInputFormatter.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ledgora {

const QString OpenShiftDialog::openedMessage = QStringLiteral("Shift opened.");

OpenShiftDialog::OpenShiftDialog(DashboardContext &context, QWidget *parent)
    : FormDialog(QStringLiteral("Open shift"), 430, QStringLiteral("Open shift"), false, parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("openShiftDialog"));
    QLabel *hint = AppTheme::label(QStringLiteral("Count the cash in the drawer before the first sale."), 13, 500,
                                   AppTheme::mutedText, this);
    hint->setWordWrap(true);
    fields()->addWidget(hint);
    m_float = addTextField(QStringLiteral("Opening float (counted)"), QStringLiteral("openingFloatField"));
    MoneyInputFormatter::attach(m_float->lineEdit());
    m_float->lineEdit()->setFocus();
}

void OpenShiftDialog::save()
{
    // Only an empty field is stopped here. A typed 0 goes on to the store, since a drawer may
    // start without cash, but it has to be entered deliberately.
    if (m_float->text().trimmed().isEmpty()) {
        m_context.showMessage(QStringLiteral("Enter the counted float (0 or more)."));
        return;
    }
    ShiftStore &shifts = m_context.store().shifts();
    // A refusal leaves the dialog open with the typed float, and the store's lastError() explains
    // it.
    if (!shifts.openShift(DashboardContext::number(m_float->text()))) {
        m_context.showMessage(shifts.lastError());
        return;
    }
    m_context.showMessage(openedMessage);
    accept();
}

} // namespace ledgora
