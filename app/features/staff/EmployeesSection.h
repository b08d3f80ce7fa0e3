#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QList>

class QPushButton;
class QStackedWidget;

namespace ledgora {

class EmployeeRow;
class EmptyMessage;
class ListCard;
class ModuleFrame;
enum class EmployeeMenuEntry;

// "Employees": the staff logins. The owner sees every employee of the business and manages them
// (a tap opens the edit dialog; the row menu edits, changes the login e-mail, sends a password
// reset, shows the login history and removes); a manager sees the employees of the active branch
// only. "Add employee" opens the create dialog for both (the store refuses anybody but the owner).
class LEDGORA_APP_EXPORT EmployeesSection : public DashboardSection
{
    Q_OBJECT
public:
    explicit EmployeesSection(DashboardContext &context, QWidget *parent = nullptr);

    void refresh() override;

    // The records listed, in list order.
    QList<EmployeeRecord> listedEmployees() const;
    QList<EmployeeRow *> rows() const { return m_rows; }
    QPushButton *addButton() const { return m_add; }
    EmptyMessage *emptyMessage() const { return m_empty; }
    bool showsEmptyMessage() const;

    // The row's subtitle: role, branch ("-" when it no longer exists) and e-mail, then the last
    // login ("Never") and the number of logins.
    QString employeeSubtitle(const EmployeeRecord &employee) const;

    // --- the section's dialogs and actions ---
    void employeeDialog();
    void editEmployeeDialog(const EmployeeRecord &employee);
    void removeEmployeeConfirm(const EmployeeRecord &employee);
    void sendEmployeePasswordReset(const EmployeeRecord &employee);
    void changeEmployeeEmailDialog(const EmployeeRecord &employee);
    void showEmployeeLoginHistory(const EmployeeRecord &employee);

private:
    void runMenuEntry(const EmployeeRecord &employee, EmployeeMenuEntry entry);

    ModuleFrame *m_frame;
    QPushButton *m_add;
    QStackedWidget *m_stack;
    ListCard *m_list;
    EmptyMessage *m_empty;
    QList<EmployeeRow *> m_rows;
};

} // namespace ledgora
