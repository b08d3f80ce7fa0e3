#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

class AppStore;

// The business itself: its profile, currency and lock period, its branches and the branch the
// dashboard works on. The operations on the profile and the branches (addBranch, updateBusiness,
// deleteCurrentBusiness, updateAutoLockMinutes) belong here.
class BusinessStore
{
public:
    explicit BusinessStore(AppStore &store);

    // --- state; the names are those of the backend columns ---
    QString business_name;
    QString business_type;
    QString business_address;
    std::optional<CurrencyOption> currency;
    std::optional<QString> business_id;
    int auto_lock_minutes = 10; // 10, 15 or 30
    QList<BranchRecord> branches;
    std::optional<QString> active_branch_id;

    // --- views, recomputed on every call ---
    // active_branch_id when present (even empty), else the first branch's id, else "".
    QString currentBranchId() const;
    QString branchName() const;
    const BranchRecord *branchById(const QString &id) const;
    // The currency symbol, empty without a currency.
    QString currencySymbol() const;

    // Owners only, and only to a branch that exists; employees stay on their own branch.
    // Notifies when the branch changed.
    void setActiveBranch(const QString &id);

    // Back to a new store's values (AppStore::clearLocal).
    void clear();

private:
    AppStore &m_store;
};

// The records of a list whose branch_id is the given branch, in list order.
template<typename Record>
QList<Record> recordsOfBranch(const QList<Record> &records, const QString &branchId)
{
    QList<Record> result;
    for (const Record &record : records) {
        if (record.branch_id == branchId)
            result.append(record);
    }
    return result;
}

} // namespace ledgora
