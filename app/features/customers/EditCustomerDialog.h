#pragma once

#include "core/models/Records.h"
#include "AppExport.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace ledgora {

class DashboardContext;
class TextField;

// "Edit customer": the customer's name and phone, "Cancel" and "Save changes". Saving waits for
// updateCustomer with the dialog open (the button stays enabled): on success the dialog closes, on
// failure the message shows in red and the dialog stays. A blank name is refused in the dialog.
class LEDGORA_APP_EXPORT EditCustomerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 430;

    EditCustomerDialog(DashboardContext &context, const PersonRecord &customer, QWidget *parent = nullptr);

    // Opens the dialog over the dashboard page and returns when it closes.
    static void run(DashboardContext &context, const PersonRecord &customer);

    TextField *nameField() const { return m_name; }
    TextField *phoneField() const { return m_phone; }
    QPushButton *saveButton() const { return m_save; }
    QString errorText() const;

    // "Save changes".
    void save();

private:
    void showError(const QString &text);

    DashboardContext &m_context;
    QString m_customerId;
    TextField *m_name = nullptr;
    TextField *m_phone = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace ledgora
