/*
 * Holds the loaded business and its branches and carries out the changes to them. updateBusiness()
 * and addBranch() change memory first, notify, and then queue their writes, so the screen does not
 * wait for the backend. updateAutoLockMinutes() and deleteCurrentBusiness() work the other way
 * round: they wait for the backend to return the affected rows and touch local state only after
 * that. Because the store can be emptied or destroyed during such a wait, both check it again
 * before going on.
 */
#include "core/store/business/BusinessStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonObject>
#include <QPointer>

namespace ledgora {

namespace {

// Row security refuses an update silently: no row comes back.
QString noRowsChanged()
{
    return QStringLiteral("The write changed no rows (refused by row security or the row no longer "
                          "exists).");
}

} // namespace

BusinessStore::BusinessStore(AppStore &store)
    : m_store(store)
{
}

QString BusinessStore::currentBranchId() const
{
    // The chosen id is not looked up in the list, so it can name a branch that is not there;
    // branchName() then falls back to its fixed text.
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

// The pointer refers into the branches list and holds only until that list is changed, so use it
// at once and do not keep it, least of all across a co_await.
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
    // Listeners are notified after the assignment because the views read active_branch_id afresh
    // on each call.
    active_branch_id = id;
    m_store.notifyListeners();
}

bool BusinessStore::isAllowedAutoLockMinutes(int minutes)
{
    return minutes == 10 || minutes == 15 || minutes == 30;
}

void BusinessStore::updateBusiness(const QString &businessAddress, const QString &businessName,
                                   const QString &businessType, const CurrencyOption &currency,
                                   const QString &ownerName)
{
    if (!business_id)
        return;
    SessionStore &session = m_store.session();
    session.owner_name = ownerName;
    business_name = businessName;
    business_type = businessType;
    business_address = businessAddress;
    // The parameter hides the member of the same name, so this-> is needed to reach the member.
    this->currency = currency;
    m_store.notifyListeners();

    BackendClient &client = m_store.client();
    // Copied for the queued write, which may run after clear() has reset business_id; it still
    // addresses the business that was edited.
    const QString businessId = *business_id;
    const QJsonObject values{
        {QStringLiteral("name"), businessName},
        {QStringLiteral("business_type"), businessType},
        {QStringLiteral("address"), businessAddress},
        {QStringLiteral("currency_code"), currency.currency_code},
        {QStringLiteral("currency_symbol"), currency.currency_symbol},
    };
    m_store.guard(AppStore::RowsWrite([&client, businessId, values] {
                      return client.update(Query(QStringLiteral("businesses"))
                                               .whereEq(QStringLiteral("id"), businessId),
                                           values);
                  }),
                  false, QStringLiteral("update of businesses"));

    // The display name lives in the signed-in user's profile. current_user keeps its name
    // until the next load.
    const std::optional<AuthSession> &auth = client.currentSession();
    // Leaves only the profile write out: the business update is already queued and the new name
    // already in memory.
    if (!auth || auth->userId().isEmpty())
        return;
    const QString userId = auth->userId();
    // A write of its own, separate from the business update, so either can fail without undoing
    // the other.
    m_store.guard(AppStore::RowsWrite([&client, userId, ownerName] {
                      return client.update(Query(QStringLiteral("profiles"))
                                               .whereEq(QStringLiteral("user_id"), userId),
                                           QJsonObject{{QStringLiteral("full_name"), ownerName}});
                  }),
                  false, QStringLiteral("update of profiles"));
}

void BusinessStore::addBranch(const QString &name, const QString &address)
{
    const QString trimmedName = name.trimmed();
    if (!m_store.session().isOwner() || !business_id || trimmedName.isEmpty())
        return;
    // The id is made before the insert, so the branch can be used at once and the stored row gets
    // the same id.
    BranchRecord branch{newUuid(), trimmedName, address.trimmed()};
    branches.append(branch);
    m_store.notifyListeners();

    BackendClient &client = m_store.client();
    const QJsonObject row{
        {QStringLiteral("id"), branch.id},
        {QStringLiteral("business_id"), *business_id},
        {QStringLiteral("name"), branch.name},
        {QStringLiteral("address"), branch.address},
    };
    m_store.guard(AppStore::Write([&client, row] {
                      return client.insert(QStringLiteral("branches"), row);
                  }),
                  false, QStringLiteral("insert into branches"));
}

QCoro::Task<bool> BusinessStore::updateAutoLockMinutes(int minutes)
{
    if (!m_store.session().isOwner() || !business_id || !isAllowedAutoLockMinutes(minutes))
        co_return false;
    // Becomes null if the store is destroyed during the wait. This object may then be gone as
    // well, so the code after the wait goes through the pointer and uses no members.
    QPointer<AppStore> store(&m_store);
    const QString businessId = *business_id;
    // Built before the wait: a braced list inside a co_await expression trips GCC 12.
    QJsonObject values;
    values.insert(QStringLiteral("auto_lock_minutes"), minutes);
    const Query row = Query(QStringLiteral("businesses")).whereEq(QStringLiteral("id"), businessId);
    try {
        const QJsonArray changed = co_await store->client().update(row, values);
        // An update that matches no row raises no error by itself; turning it into one sends it
        // through the same logging as a failed request.
        if (changed.isEmpty())
            throw AppError(noRowsChanged());
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Supabase write failed"), errorText(error));
        co_return false;
    }
    // The store may have been cleared (or moved to another business) while the write was out.
    if (!store)
        co_return false;
    BusinessStore &business = store->business();
    // An emptied store has no business_id, which compares unequal too, so one test covers both a
    // sign-out and a change of business.
    if (business.business_id != businessId)
        co_return false;
    business.auto_lock_minutes = minutes;
    store->notifyListeners();
    co_return true;
}

QCoro::Task<void> BusinessStore::deleteCurrentBusiness()
{
    if (!m_store.session().isOwner() || !business_id)
        co_return;
    QPointer<AppStore> store(&m_store);
    // Kept as a copy because it is needed once more at the end, after the sign-out has emptied the
    // store.
    const QString businessId = *business_id;
    // Every row of the business goes with it in the backend (its tables refer to it with
    // "on delete cascade"). A refusal by row security deletes nothing and says nothing, so the
    // deleted row is asked for.
    const QJsonArray deleted = co_await store->client().remove(
        Query(QStringLiteral("businesses")).whereEq(QStringLiteral("id"), businessId));
    // Thrown before the sign-out, so a refused deletion leaves the session and the loaded business
    // as they were.
    if (deleted.isEmpty())
        throw AppError(QStringLiteral("The business could not be deleted."));
    if (!store)
        co_return;
    // Gone in the backend: nothing is left to work on, so the session ends even if the sign-out
    // request fails.
    co_await store->session().signOutFailClosed(QStringLiteral("delete business sign out"));
    // Nothing of it stays on this computer either.
    if (store)
        store->local().forgetBusiness(businessId, false);
}

void BusinessStore::clear()
{
    business_name.clear();
    business_type.clear();
    business_address.clear();
    currency.reset();
    business_id.reset();
    // Matches the member's initial value in the class; the two have to change together.
    auto_lock_minutes = 10;
    branches.clear();
    active_branch_id.reset();
}

} // namespace ledgora
