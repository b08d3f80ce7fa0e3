#pragma once

#include "core/store/sync/WorkspaceData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class BackendClient;

// Reading a business's records from the backend: in full, or only what changed since the last
// read.
//
// Every row carries a change marker (the business's epoch when it was last written: a count of
// its own, which says nothing about other businesses), deletions leave tombstones with a marker
// too, and a changed profile leaves a mark per business. The watermark waits until nothing of
// the business is being written and moves its epoch on. A read takes the watermark first; the
// next read asks for markers from that watermark on. Everything marked below it had committed
// before the earlier read began, so it was in that read; anything else is read again, which
// covers a row committed late by a long transaction. Rows read twice are simply put in place
// twice.
namespace sync {


struct LoadedLists
{
    WorkspaceData data;
    SyncIndex index;
};

// The business's watermark: rows written from now on carry a change marker at least this high,
// and everything written before is committed. -1 when the backend keeps no change markers (or
// keeps them for no business of this user). A load asks for it before it reads the business's
// rows (the business row included).
QCoro::Task<qint64> readWatermark(BackendClient &client, const QString &businessId);

// Reads every list of the business in full, all tables side by side (large ones in key ranges
// side by side), and builds the records in their list order. `watermark` is what readWatermark
// gave before the load's first read.
QCoro::Task<LoadedLists> loadLists(BackendClient &client, QString businessId, qint64 watermark);

// The rows one refresh read.
struct ChangeSet
{
    qint64 watermark = -1;
    // Set when the refresh cannot be proven complete or the user's own standing changed.
    QString fullLoadReason;
    std::optional<QJsonObject> business; // the business row, when it changed
    QHash<QString, QJsonArray> rows;     // table -> rows written since the last watermark
    QJsonArray tombstones;
    // Every line of the sales already held whose lines changed, and the sales they belong to.
    QSet<QString> relinedSales;
    QJsonArray relinedSaleLines;
    // Profiles of members that were not staff before.
    QJsonArray newStaffProfiles;
};

// Reads what changed since index.watermark. Raises what the backend raises.
QCoro::Task<ChangeSet> fetchChanges(BackendClient &client, Identity identity,
                                    const SyncIndex &index);

// Where the lists to change live (the store keeps them in its parts).
struct ListRefs
{
    QList<PersonRecord> &suppliers;
    QList<PersonRecord> &customers;
    QList<Product> &products;
    QList<PurchaseRecord> &purchases;
    QList<ExpenseRecord> &expenses;
    QList<SaleTransaction> &sales;
    QList<CreditPaymentRecord> &credit_payments;
    QList<EmployeeRecord> &employees;
    QList<AuditRecord> &audit_logs;
    QList<BranchRecord> &branches;
};
ListRefs listsOf(WorkspaceData &data, QList<BranchRecord> &branches);

struct ApplyResult
{
    bool changed = false;
    QString fullLoadReason; // non-empty: the changes could not be applied; load in full instead
    std::optional<QJsonObject> business;
};

// Puts the changes into the lists and the index. When a full load is needed nothing is changed.
ApplyResult applyChanges(ChangeSet changes, ListRefs lists, SyncIndex &index);

// The branches of a full load, in list order, with their times recorded in the index.
QList<BranchRecord> branchesFromRows(const QJsonArray &rows, SyncIndex &index);

// The tables a refresh reads with a business_id filter, in the order their changes are applied.
const QStringList &businessTables();

} // namespace sync
} // namespace ledgora
