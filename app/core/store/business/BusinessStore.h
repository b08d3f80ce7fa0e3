#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class AppStore;

// The business itself: its profile, currency and lock period, its branches and the branch the
// dashboard works on, and the owner's operations on them.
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

    // The lock periods an owner may choose, in minutes.
    static bool isAllowedAutoLockMinutes(int minutes);

    // --- operations ---
    // Immediate: the profile (and the owner's display name in the profile row) changes in memory
    // at once and notifies; the backend writes are queued. No field is checked: empty texts are
    // saved as empty. Does nothing without a loaded business.
    void updateBusiness(const QString &businessAddress, const QString &businessName,
                        const QString &businessType, const CurrencyOption &currency,
                        const QString &ownerName);
    // Immediate: a new branch (fresh id, trimmed name and address) at the end of the list,
    // notified, its insert queued. Owners only, with a business loaded and a name that is not
    // blank.
    void addBranch(const QString &name, const QString &address);
    // Waits for the backend: sets the business's lock period (10, 15 or 30; owners only), then
    // the store's, and notifies. Never raises: false when nothing was changed (a refusal or
    // failure is logged).
    QCoro::Task<bool> updateAutoLockMinutes(int minutes);
    // Owners only: deletes the business, and with it all of its data, in the backend; then the
    // session ends and the store is emptied (signedOut()). A deletion that fails or is refused
    // raises and changes nothing here.
    QCoro::Task<void> deleteCurrentBusiness();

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
