// Reading a workspace: which business the signed-in user belongs to, in which role and branch,
// and every record of that business.

#include "core/store/workspace/WorkspaceLoader.h"

#include "core/backend/BackendClient.h"
#include "core/constants/BusinessOptions.h"
#include "core/models/AppError.h"
#include "core/models/RowDecoding.h"
#include "core/store/sync/WorkspaceSync.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace ledgora {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

Query businessQuery(const char *table, const QString &businessId)
{
    return Query(QString::fromLatin1(table)).whereEq(key("business_id"), businessId);
}

// Turning rows into records takes a noticeable while on a large business (tens of thousands of
// sales and their lines), and it runs on the thread that also asks for the next page of every
// table still arriving. Done in slices with a turn of the event loop between them, the building
// overlaps the fetching instead of holding it up.
class RowSlices
{
public:
    static constexpr qsizetype rowsPerSlice = 1000;
    // True after every rowsPerSlice rows: time to let the event loop run.
    bool due() { return ++m_rows % rowsPerSlice == 0; }

private:
    qsizetype m_rows = 0;
};

QCoro::Task<void> letEventsRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// The rows newest first by a timestamp column, unreadable or missing times last, ties in the order
// received. The backend is asked for this order as well; sorting here keeps it whatever order the
// paged read used.
QList<QJsonObject> newestFirst(const QJsonArray &rows, const QString &column)
{
    struct Keyed
    {
        std::optional<QDateTime> at;
        QJsonObject row;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonValue at = row.value(column);
        keyed.append({at.isString() ? parseIsoDateTime(at.toString()) : std::nullopt, row});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        return *a.at > *b.at;
    });
    QList<QJsonObject> result;
    result.reserve(keyed.size());
    for (Keyed &entry : keyed)
        result.append(std::move(entry.row));
    return result;
}

} // namespace

WorkspaceLoader::WorkspaceLoader(BackendClient &client)
    : m_client(client)
{
}

QCoro::Task<WorkspaceSnapshot> WorkspaceLoader::load(QString userId, QString sessionEmail)
{
    WorkspaceSnapshot loaded;
    const QString notAssigned =
        QStringLiteral("This account is not assigned to a Ledgora Business workspace.");
    QJsonArray businesses =
        co_await m_client.select(Query(key("businesses")).limitTo(20));
    if (businesses.isEmpty())
        throw AccessEndedError(notAssigned);

    // A user who owns a business and also works in another one gets the own business,
    // whatever order the backend returns them in.
    QJsonObject business = businesses.first().toObject();
    for (const QJsonValue &value : businesses) {
        if (textForm(value.toObject().value(key("owner_user_id"))) == userId) {
            business = value.toObject();
            break;
        }
    }
    // Before the business's rows are read: a refresh later reads again whatever is written from
    // here on. The business row itself is read again after it, so that a change made between the
    // two reads is not taken for one already held.
    const QString chosenId = asId(business.value(key("id")));
    const qint64 watermark = co_await sync::readWatermark(m_client, chosenId);
    {
        const QJsonArray again =
            co_await m_client.select(Query(key("businesses")).whereEq(key("id"), chosenId));
        if (again.isEmpty())
            throw AccessEndedError(notAssigned);
        business = again.first().toObject();
    }
    const bool owner = textForm(business.value(key("owner_user_id"))) == userId;

    readBusinessRow(business, loaded);

    // The reads below do not depend on each other: start them all, then take their results
    // in order, so that the first failure in that order is the one reported.
    QCoro::Task<std::optional<QJsonObject>> profileTask =
        m_client.maybeSingle(Query(key("profiles")).whereEq(key("user_id"), userId));
    std::optional<QCoro::Task<std::optional<QJsonObject>>> membershipTask;
    if (!owner) {
        membershipTask = m_client.maybeSingle(businessQuery("business_members", loaded.businessId)
                                                  .whereEq(key("user_id"), userId)
                                                  .whereEq(key("active"), true));
    }
    QCoro::Task<QJsonArray> branchesTask =
        m_client.selectAll(businessQuery("branches", loaded.businessId));
    QCoro::Task<sync::LoadedLists> dataTask = sync::loadLists(m_client, loaded.businessId, watermark);

    const std::optional<QJsonObject> profile = co_await profileTask;
    const QJsonObject profileRow = profile.value_or(QJsonObject());
    loaded.ownerEmail = !sessionEmail.isEmpty() ? sessionEmail
                                                : asText(profileRow.value(key("email")));
    const QString fullName = asText(profileRow.value(key("full_name")));

    UserRole role = UserRole::owner;
    QString memberRole;
    QString branchId;
    if (owner) {
        loaded.ownerName = fullName;
    } else {
        const std::optional<QJsonObject> membership = co_await *membershipTask;
        if (!membership)
            throw AccessEndedError(QStringLiteral("Employee membership is inactive or missing."));
        memberRole = textForm(membership->value(key("role")));
        role = roleFromLabel(memberRole);
        branchId = asText(membership->value(key("branch_id")));
    }

    const QJsonArray branchRows = co_await branchesTask;
    loaded.activeBranchId = branchId;

    QString displayName = fullName;
    if (displayName.isEmpty())
        displayName = sessionEmail;
    if (displayName.isEmpty())
        displayName = QStringLiteral("User");
    sync::LoadedLists lists = co_await dataTask;
    loaded.index = std::move(lists.index);
    loaded.data = std::move(lists.data);
    // In the order they were added, as every list.
    loaded.branches = sync::branchesFromRows(branchRows, loaded.index);
    // An owner starts on the first branch after every load, whichever was active before.
    if (owner) {
        branchId = loaded.branches.isEmpty() ? QString() : loaded.branches.first().id;
        loaded.activeBranchId = branchId;
    }
    loaded.user = SessionUser{userId, displayName, role, branchId};
    loaded.identity = sync::Identity{loaded.businessId, userId, owner,
                                     owner ? QString() : memberRole, owner ? QString() : branchId};
    co_return loaded;
}

QCoro::Task<BusinessData> WorkspaceLoader::loadBusinessData(QString businessId)
{
    const qint64 watermark = co_await sync::readWatermark(m_client, businessId);
    sync::LoadedLists lists = co_await sync::loadLists(m_client, businessId, watermark);
    co_return std::move(lists.data);
}

void WorkspaceLoader::readBusinessRow(const QJsonObject &business, WorkspaceSnapshot &loaded)
{
    loaded.businessId = asId(business.value(key("id")));
    loaded.businessName = asText(business.value(key("name")));
    loaded.businessType = asText(business.value(key("business_type")));
    loaded.businessAddress = asText(business.value(key("address")));
    loaded.autoLockMinutes = asInt(business.value(key("auto_lock_minutes")));
    if (loaded.autoLockMinutes != 10 && loaded.autoLockMinutes != 15
        && loaded.autoLockMinutes != 30)
        loaded.autoLockMinutes = 10;

    const QString currencyCode = asTextOr(business.value(key("currency_code")),
                                          QStringLiteral("NGN"));
    const QString currencySymbol = asTextOr(business.value(key("currency_symbol")),
                                            QStringLiteral("₦"));
    loaded.currency = findCurrency(currencyCode)
                          .value_or(CurrencyOption{currencyCode, currencyCode, currencySymbol});
}

} // namespace ledgora
