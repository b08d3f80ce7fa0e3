#include "ui/widgets/PersonDialog.h"

#include "core/store/AppStore.h"
#include "ui/widgets/TextField.h"

#include <QLineEdit>
#include <QPointer>

namespace ledgora {

PersonDialog::PersonDialog(AppStore &store, bool forCustomer, QWidget *parent)
    : FormDialog(forCustomer ? QStringLiteral("Add customer") : QStringLiteral("Add supplier"), 430,
                 QStringLiteral("Save"), false, parent)
    , m_store(store)
    , m_forCustomer(forCustomer)
{
    setObjectName(QStringLiteral("personDialog"));
    m_name = addTextField(QStringLiteral("Name"), QStringLiteral("personNameField"));
    m_phone = addTextField(QStringLiteral("Phone"), QStringLiteral("personPhoneField"));
    m_phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_name->lineEdit()->setFocus();
}

void PersonDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    const QString phone = m_phone->text().trimmed();
    if (m_forCustomer)
        m_store.customers().addCustomer(name, phone);
    else
        m_store.catalogue().addSupplier(name, phone);
    accept();
}

bool personDialog(AppStore &store, QWidget *parent, bool forCustomer)
{
    // On the heap and watched: the screen under the dialog may go while it is open (the idle
    // lock), and the dialog with it.
    QPointer<PersonDialog> dialog = new PersonDialog(store, forCustomer, parent);
    const int result = dialog->exec();
    if (!dialog)
        return false;
    delete dialog.data();
    return result == QDialog::Accepted;
}

} // namespace ledgora
