#pragma once

#include "AppExport.h"
#include "ui/widgets/FormDialog.h"

namespace ledgora {

class AppStore;
class TextField;

// The add dialog shared by suppliers and customers: 430 wide, titled "Add customer" or
// "Add supplier", with the fields "Name" and "Phone" (both empty) and the buttons "Cancel" and
// "Save". Save does nothing while the trimmed name is empty (no message, the dialog stays open);
// otherwise it adds the record with the trimmed name and phone (addCustomer or addSupplier, which
// list it at once) and closes. Names need not be unique and the phone may be empty.
class LEDGORA_APP_EXPORT PersonDialog : public FormDialog
{
    Q_OBJECT
public:
    PersonDialog(AppStore &store, bool forCustomer, QWidget *parent = nullptr);

    bool forCustomer() const { return m_forCustomer; }
    TextField *nameField() const { return m_name; }
    TextField *phoneField() const { return m_phone; }

    void save() override;

private:
    AppStore &m_store;
    bool m_forCustomer;
    TextField *m_name;
    TextField *m_phone;
};

// Opens the person dialog for a customer (true) or a supplier (false) and returns when it has
// closed: true when a record was added.
LEDGORA_APP_EXPORT bool personDialog(AppStore &store, QWidget *parent, bool forCustomer);

} // namespace ledgora
