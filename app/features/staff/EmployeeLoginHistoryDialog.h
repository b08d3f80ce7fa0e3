#pragma once

#include "core/models/Records.h"
#include "features/staff/StaffDialog.h"

#include <QStringList>

namespace ledgora {

// "<name> login history": the employee's recorded logins as of the last load, newest first, each
// with its date and time and its number ("Login 3", "Login 2", "Login 1"), or "No recorded
// logins yet."; one "Close" button. Reads memory only.
class LEDGORA_APP_EXPORT EmployeeLoginHistoryDialog : public StaffDialog
{
    Q_OBJECT
public:
    explicit EmployeeLoginHistoryDialog(const EmployeeRecord &employee, QWidget *parent = nullptr);

    // The rows as shown: "<date time>|Login <n>", top to bottom; empty without logins.
    QStringList rows() const { return m_rows; }

private:
    QStringList m_rows;
};

} // namespace ledgora
