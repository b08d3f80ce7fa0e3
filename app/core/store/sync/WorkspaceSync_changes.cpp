// Reading what changed since the last watermark: rows, tombstones and the user's own standing.

#include "core/store/sync/WorkspaceSync_p.h"

#include "core/backend/BackendError.h"
#include "core/store/sync/OrderedList.h"

#include <chrono>
#include <numeric>

namespace ledgora::sync {

using namespace detail;

QCoro::Task<ChangeSet> fetchChanges(BackendClient &client, Identity identity, const SyncIndex &index)
{
    ChangeSet changes;
    if (index.watermark < 0) {
        changes.fullLoadReason = key("the backend keeps no change markers");
        co_return changes;
    }
    changes.watermark = co_await readWatermark(client, identity.businessId);
    if (changes.watermark < 0) {
        changes.fullLoadReason = key("the backend keeps no change markers");
        co_return changes;
    }
    if (changes.watermark < index.watermark) {
        // The business's epoch never goes back: this is another database (restored), or markers
        // of an earlier kind.
        changes.fullLoadReason = key("the backend's change markers went back");
        co_return changes;
    }
    const qint64 since = index.watermark;
    const QString &businessId = identity.businessId;
    auto changedSince = [since](Query query) {
        return std::move(query.whereGte(key("change_id"), since));
    };

    // The business row is one row: read whether or not it changed, since a business that is gone
    // leaves nothing else to notice.
    QCoro::Task<QJsonArray> businessTask =
        client.select(Query(tBusinesses).whereEq(key("id"), businessId));
    std::vector<QCoro::Task<QJsonArray>> tableTasks;
    for (const QString &table : businessTables())
        tableTasks.push_back(client.selectAll(changedSince(businessQuery(table, businessId))));
    QCoro::Task<QJsonArray> tombstonesTask =
        client.selectAll(changedSince(businessQuery(key("sync_tombstones"), businessId)));
    // Which of the user's own profile and the staff's changed: a profile belongs to no business,
    // so the business keeps a mark of its own for it.
    QStringList profileIds = staffUserIds(index);
    profileIds.append(identity.userId);
    QCoro::Task<QJsonArray> profileMarksTask = readByIds(
        client, changedSince(businessQuery(tProfileChanges, businessId)), key("user_id"), profileIds);
    // Row security may hide a membership that was ended, so the employee's own is asked for.
    std::optional<QCoro::Task<std::optional<QJsonObject>>> membershipTask;
    if (!identity.owner)
        membershipTask = client.maybeSingle(businessQuery(tMembers, businessId)
                                                .whereEq(key("user_id"), identity.userId)
                                                .whereEq(key("active"), true));

    const QJsonArray businessRows = co_await businessTask;
    if (businessRows.isEmpty()) {
        changes.fullLoadReason = key("the business is no longer visible");
        co_return changes;
    }
    if (changeMarker(businessRows.first().toObject()) >= since)
        changes.business = businessRows.first().toObject();
    for (qsizetype i = 0; i < businessTables().size(); ++i) {
        QJsonArray rows = co_await tableTasks[size_t(i)];
        if (!rows.isEmpty())
            changes.rows.insert(businessTables().at(i), std::move(rows));
    }
    changes.tombstones = co_await tombstonesTask;
    // One mark per account and business.
    QStringList changedProfiles;
    for (const QJsonValue &value : co_await profileMarksTask)
        changedProfiles.append(asId(value.toObject().value(key("user_id"))));
    if (changedProfiles.contains(identity.userId)) {
        changes.fullLoadReason = key("the user's profile changed");
        co_return changes;
    }
    if (!changedProfiles.isEmpty()) {
        std::sort(changedProfiles.begin(), changedProfiles.end());
        const QJsonArray profiles =
            co_await readByIds(client, Query(tProfiles), key("user_id"), changedProfiles);
        if (!profiles.isEmpty())
            changes.rows.insert(tProfiles, profiles);
    }

    // The user's own standing: a change to it means another role, branch or business.
    if (membershipTask) {
        const std::optional<QJsonObject> membership = co_await *membershipTask;
        if (!membership || roleFromLabel(textForm(membership->value(key("role"))))
                               != roleFromLabel(identity.memberRole)
            || asText(membership->value(key("branch_id"))) != identity.memberBranch) {
            changes.fullLoadReason = key("the user's membership changed");
            co_return changes;
        }
    }
    // The user's own row changes at every sign-in (its login count); only another role, branch or
    // an ended membership changes what an employee may see. An owner's standing is the business's
    // owner, checked below.
    for (const QJsonValue &value : changes.rows.value(tMembers)) {
        const QJsonObject row = value.toObject();
        if (identity.owner || asId(row.value(key("user_id"))) != identity.userId)
            continue;
        if (!row.value(key("active")).toBool(true)
            || roleFromLabel(textForm(row.value(key("role")))) != roleFromLabel(identity.memberRole)
            || asText(row.value(key("branch_id"))) != identity.memberBranch) {
            changes.fullLoadReason = key("the user's membership changed");
            co_return changes;
        }
    }
    if (changes.business
        && (textForm(changes.business->value(key("owner_user_id"))) == identity.userId)
               != identity.owner) {
        changes.fullLoadReason = key("the business changed hands");
        co_return changes;
    }

    // Sales already held whose lines changed get all their lines again; a new sale's lines were
    // all written with it, so they are among the changed rows already.
    QSet<QString> heldSales;
    {
        const QHash<QString, qint64> &at = index.writtenAt.value(tSales);
        for (const QJsonValue &value : changes.rows.value(tSaleItems)) {
            const QString saleId = asId(value.toObject().value(key("sale_id")));
            if (at.contains(saleId))
                heldSales.insert(saleId);
        }
    }
    if (!heldSales.isEmpty()) {
        QStringList ids(heldSales.cbegin(), heldSales.cend());
        std::sort(ids.begin(), ids.end());
        changes.relinedSales = heldSales;
        changes.relinedSaleLines = co_await readByIds(client, businessQuery(tSaleItems, businessId),
                                                      key("sale_id"), ids);
    }

    // Members who were not staff before: their profiles, whenever they were written.
    QStringList newStaff;
    {
        const QStringList known = staffUserIds(index);
        for (const QJsonValue &value : changes.rows.value(tMembers)) {
            const QJsonObject row = value.toObject();
            const QString userId = asId(row.value(key("user_id")));
            if (isActive(row) && isStaffMember(row) && !known.contains(userId)
                && !newStaff.contains(userId))
                newStaff.append(userId);
        }
    }
    if (!newStaff.isEmpty()) {
        try {
            changes.newStaffProfiles =
                co_await readByIds(client, Query(tProfiles), key("user_id"), newStaff);
        } catch (...) {
            // As in a full load: the employee is listed without a profile.
        }
    }
    co_return changes;
}

} // namespace ledgora::sync
