#pragma once

#include "core/models/Records.h"

#include <QList>

namespace ledgora {

class AppStore;

// Staff: the active non-owner members of the business. The employee operations (addEmployee,
// isEmployeeEmailUsed, updateEmployee, deactivateEmployee, sendEmployeePasswordReset,
// changeEmployeeLoginEmail) belong here.
class StaffStore
{
public:
    explicit StaffStore(AppStore &store);

    // --- state ---
    QList<EmployeeRecord> employees;

    // --- views ---
    QList<EmployeeRecord> branchEmployees() const;

    void clear();

private:
    AppStore &m_store;
};

} // namespace ledgora
