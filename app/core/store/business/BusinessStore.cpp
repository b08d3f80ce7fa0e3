#include "core/store/business/BusinessStore.h"

#include "core/store/AppStore.h"

namespace ledgora {

BusinessStore::BusinessStore(AppStore &store)
    : m_store(store)
{
}

QString BusinessStore::currentBranchId() const
{
    if (active_branch_id)
        return *active_branch_id;
    if (!branches.isEmpty())
        return branches.first().id;
    return QString();
}

QString BusinessStore::branchName() const
{
    if (const BranchRecord *branch = branchById(currentBranchId()))
        return branch->name;
    return QStringLiteral("Main Branch");
}

const BranchRecord *BusinessStore::branchById(const QString &id) const
{
    for (const BranchRecord &branch : branches) {
        if (branch.id == id)
            return &branch;
    }
    return nullptr;
}

QString BusinessStore::currencySymbol() const
{
    return currency ? currency->currency_symbol : QString();
}

void BusinessStore::setActiveBranch(const QString &id)
{
    if (!m_store.session().isOwner() || !branchById(id))
        return;
    active_branch_id = id;
    m_store.notifyListeners();
}

void BusinessStore::clear()
{
    business_name.clear();
    business_type.clear();
    business_address.clear();
    currency.reset();
    business_id.reset();
    auto_lock_minutes = 10;
    branches.clear();
    active_branch_id.reset();
}

} // namespace ledgora
