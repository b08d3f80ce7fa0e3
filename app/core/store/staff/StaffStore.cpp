#include "core/store/staff/StaffStore.h"

#include "core/store/AppStore.h"

namespace ledgora {

StaffStore::StaffStore(AppStore &store)
    : m_store(store)
{
}

QList<EmployeeRecord> StaffStore::branchEmployees() const
{
    return recordsOfBranch(employees, m_store.business().currentBranchId());
}

void StaffStore::clear()
{
    employees.clear();
}

} // namespace ledgora
