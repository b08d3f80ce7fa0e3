// Putting the changes read into the lists and the index, ending where a full load would.

#include "core/store/sync/WorkspaceSync_p.h"

#include "core/backend/BackendError.h"
#include "core/store/sync/OrderedList.h"

#include <chrono>
#include <numeric>

namespace ledgora::sync {

using namespace detail;

// The result holds references, not copies, so data and branches must both outlive it. The branches
// come as an argument of their own because WorkspaceData does not supply them here.
ListRefs listsOf(WorkspaceData &data, QList<BranchRecord> &branches)
{
    return ListRefs{data.suppliers,       data.customers, data.products,
                    data.purchases,       data.expenses,  data.sales,
                    data.credit_payments, data.employees, data.audit_logs,
                    branches};
}

// Works in two passes. The first only reads: it sorts out which tombstones still count and returns
// with a fullLoadReason if the changes cannot be placed. The second writes table by table,
// suppliers before products, sales before the returns that hang on them, and employees last,
// rebuilt from the member, profile and login rows kept in the index. The watermark moves on only
// at the end, so a refused change set leaves lists and index as they were.
ApplyResult applyChanges(ChangeSet changes, ListRefs data, SyncIndex &index)
{
    QList<BranchRecord> &branches = data.branches;
    ApplyResult result;
    // fetchChanges can stop early with a reason and only part of the rows read, so nothing else in
    // the change set is looked at before this.
    if (!changes.fullLoadReason.isEmpty()) {
        result.fullLoadReason = changes.fullLoadReason;
        return result;
    }

    // Tombstones by table, each applied unless the same row came back written at the same time or
    // later (a row moved to another branch leaves a tombstone for the branch it left).
    QHash<QString, QHash<QString, qint64>> rewritten;
    for (auto it = changes.rows.cbegin(); it != changes.rows.cend(); ++it) {
        QHash<QString, qint64> &markers = rewritten[it.key()];
        for (const QJsonValue &value : it.value()) {
            const QJsonObject row = value.toObject();
            markers.insert(asId(row.value(key("id"))), changeMarker(row));
        }
    }
    QHash<QString, QStringList> removed;
    for (const QJsonValue &value : std::as_const(changes.tombstones)) {
        const QJsonObject tombstone = value.toObject();
        const QString table = asText(tombstone.value(key("table_name")));
        const QString rowId = asId(tombstone.value(key("row_id")));
        const auto again = rewritten.value(table).constFind(rowId);
        // Markers decide which came last. With a tombstone marked 40, a row that came back marked
        // 40 or 41 stays and the tombstone is dropped; a row marked 39 was written before the
        // deletion, so the removal stands.
        if (again != rewritten.value(table).constEnd() && *again >= changeMarker(tombstone))
            continue;
        removed[table].append(rowId);
    }
    if (removed.contains(tBusinesses)) {
        result.fullLoadReason = key("the business was deleted");
        return result;
    }
    // Lines go only with their sale; a line removed on its own cannot be placed without its sale.
    if (removed.contains(tSaleItems) && !removed.contains(tSales)) {
        result.fullLoadReason = key("sale lines were removed");
        return result;
    }
    // Returns are only ever added, with all their lines at once; anything else is read afresh.
    if ((removed.contains(tReturns) || removed.contains(tReturnItems)) && !removed.contains(tSales)) {
        result.fullLoadReason = key("returns were removed");
        return result;
    }
    // Keyed by sale id and held back until the sales are in place, since a return may belong to a
    // sale that arrives in this same change set.
    QHash<QString, QList<SaleReturnRecord>> arrivedReturns =
        returnsBySale(changes.rows.value(tReturns), changes.rows.value(tReturnItems));
    {
        QSet<QString> arrivedIds;
        for (const QJsonValue &value : changes.rows.value(tReturns))
            arrivedIds.insert(asId(value.toObject().value(key("id"))));
        // A line can only be built into a return that arrived with it. A line whose return_id is
        // not among the arrived returns has nothing to go into here, so the whole set is given up.
        for (const QJsonValue &value : changes.rows.value(tReturnItems)) {
            if (!arrivedIds.contains(asId(value.toObject().value(key("return_id"))))) {
                result.fullLoadReason = key("return lines changed without their return");
                return result;
            }
        }
    }
    for (const QString &id : removed.value(tBranches)) {
        // Only a branch still in the list forces a full load; a tombstone for one that is not held
        // has nothing to undo. The branch step below therefore only puts rows in and has no
        // removals.
        if (std::any_of(branches.cbegin(), branches.cend(),
                        [&id](const BranchRecord &b) { return b.id == id; })) {
            result.fullLoadReason = key("a branch was removed");
            return result;
        }
    }

    // From here on the lists and the index are written to. Any new check that may ask for a full
    // load belongs above this line, or it would leave them half changed.
    bool changed = false;
    auto rowsOf = [&changes](const QString &table) { return changes.rows.value(table); };

    if (changes.business) {
        result.business = changes.business;
        changed = true;
    }

    {
        auto list = ordered(branches, index.writtenAt[tBranches], idOfRecord);
        for (const QJsonValue &value : rowsOf(tBranches)) {
            const QJsonObject row = value.toObject();
            list.upsert(branchFromRow(row), writtenAt(row));
            // Set for every row that arrives, even one read a second time with the same content,
            // so a true result does not prove that something looks different.
            changed = true;
        }
    }

    // Suppliers first: the products take their names.
    QSet<QString> renamedSuppliers;
    {
        auto list = ordered(data.suppliers, index.writtenAt[tSuppliers], idOfRecord);
        for (const QJsonValue &value : rowsOf(tSuppliers)) {
            const QJsonObject row = value.toObject();
            PersonRecord supplier = personFromRow(row);
            index.supplierNames.insert(supplier.id, supplier.name);
            // Despite the name, this gathers every supplier that arrived or was removed, whether
            // or not the name differs.
            renamedSuppliers.insert(supplier.id);
            list.upsert(std::move(supplier), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tSuppliers)) {
            changed |= list.remove(id);
            index.supplierNames.remove(id);
            renamedSuppliers.insert(id);
        }
        // A later duplicate id wins, as in a full load.
        for (const PersonRecord &supplier : std::as_const(data.suppliers)) {
            // This also brings back a name dropped just above if a record with that id is still in
            // the list.
            if (renamedSuppliers.contains(supplier.id))
                index.supplierNames.insert(supplier.id, supplier.name);
        }
    }
    {
        auto list = ordered(data.customers, index.writtenAt[tCustomers], idOfRecord);
        for (const QJsonValue &value : rowsOf(tCustomers)) {
            const QJsonObject row = value.toObject();
            list.upsert(personFromRow(row), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tCustomers))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.products, index.writtenAt[tProducts], idOfRecord);
        // A product's own row does not change when its supplier is renamed, so the products
        // already held are corrected here. For a removed supplier the lookup finds nothing and the
        // name becomes empty.
        if (!renamedSuppliers.isEmpty()) {
            for (Product &product : data.products) {
                if (renamedSuppliers.contains(product.supplier_id))
                    product.supplier_name = index.supplierNames.value(product.supplier_id);
            }
        }
        for (const QJsonValue &value : rowsOf(tProducts)) {
            const QJsonObject row = value.toObject();
            list.upsert(productFromRow(row, index.supplierNames), writtenAt(row));
            changed = true;
        }
        for (const QString &id : removed.value(tProducts))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.purchases, index.writtenAt[tPurchases], idOfRecord);
        for (const QJsonValue &value : rowsOf(tPurchases)) {
            PurchaseRecord purchase = purchaseFromRow(value.toObject());
            // Taken before the call, because the record is moved away in it. Purchases, expenses,
            // sales, payments and audit entries are placed with created_at, where people, products
            // and branches use writtenAt of the row.
            const qint64 at = purchase.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(purchase), at);
            changed = true;
        }
        for (const QString &id : removed.value(tPurchases))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.expenses, index.writtenAt[tExpenses], idOfRecord);
        for (const QJsonValue &value : rowsOf(tExpenses)) {
            ExpenseRecord expense = expenseFromRow(value.toObject());
            const qint64 at = expense.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(expense), at);
            changed = true;
        }
        for (const QString &id : removed.value(tExpenses))
            changed |= list.remove(id);
    }
    {
        // fetchChanges looks in this same writtenAt map to tell a sale already held from a new
        // one, which decides whether its lines are read again in full.
        auto list = ordered(data.sales, index.writtenAt[tSales], idOfRecord);
        QHash<QString, QList<QJsonObject>> newLines = groupBySale(rowsOf(tSaleItems));
        QHash<QString, QList<QJsonObject>> allLines = groupBySale(changes.relinedSaleLines);
        QSet<QString> placed;
        for (const QJsonValue &value : rowsOf(tSales)) {
            const QJsonObject row = value.toObject();
            const QString id = asId(row.value(key("id")));
            QList<SaleLine> lines;
            const SaleTransaction *held = list.find(id);
            // Say one line of a held sale with three lines was edited: newLines has that one row,
            // allLines has all three, and using newLines would lose two. A held sale with
            // untouched lines keeps them, and only a sale not held yet is built from newLines.
            if (changes.relinedSales.contains(id)) {
                lines = linesFromRows(allLines.value(id));
            } else if (held) {
                lines = held->lines;
            } else {
                lines = linesFromRows(newLines.value(id));
            }
            // The sale row does not bring its returns, so those already held are carried over
            // before the record is replaced. Newly arrived ones are added further down.
            QList<SaleReturnRecord> returns = held ? held->returns : QList<SaleReturnRecord>();
            SaleTransaction sale = saleFromRow(row, std::move(lines));
            sale.returns = std::move(returns);
            const qint64 at = sale.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(sale), at);
            placed.insert(id);
            changed = true;
        }
        // Here the lines changed but the sale's own row did not, so the record stays where it is
        // and only its lines are swapped.
        for (const QString &id : std::as_const(changes.relinedSales)) {
            if (placed.contains(id))
                continue;
            if (SaleTransaction *held = list.find(id)) {
                held->lines = linesFromRows(allLines.value(id));
                changed = true;
            }
        }
        // Removals come after the new rows and before the returns, so no return is placed on a
        // sale that is about to go.
        for (const QString &id : removed.value(tSales))
            changed |= list.remove(id);
        // A return of a sale not held (another branch's, or one removed since) is left out, as a
        // full load would leave it.
        for (auto it = arrivedReturns.cbegin(); it != arrivedReturns.cend(); ++it) {
            if (SaleTransaction *sale = list.find(it.key())) {
                placeReturns(sale->returns, it.value());
                changed = true;
            }
        }
    }
    {
        auto list = ordered(data.credit_payments, index.writtenAt[tPayments], idOfRecord, true);
        for (const QJsonValue &value : rowsOf(tPayments)) {
            CreditPaymentRecord payment = creditPaymentFromRow(value.toObject());
            const qint64 at = payment.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(payment), at);
            changed = true;
        }
        for (const QString &id : removed.value(tPayments))
            changed |= list.remove(id);
    }
    {
        auto list = ordered(data.audit_logs, index.writtenAt[tAudit], idOfRecord);
        for (const QJsonValue &value : rowsOf(tAudit)) {
            AuditRecord entry = auditFromRow(value.toObject());
            const qint64 at = entry.created_at.toMSecsSinceEpoch();
            list.upsert(std::move(entry), at);
            changed = true;
        }
        for (const QString &id : removed.value(tAudit))
            changed |= list.remove(id);
    }

    // Employees are few: rebuilt whenever anything they are made from changed.
    bool staffChanged = false;
    {
        QHash<QString, qint64> &at = index.writtenAt[tMembers];
        for (const QJsonValue &value : rowsOf(tMembers)) {
            const QJsonObject row = value.toObject();
            const QString id = asId(row.value(key("id")));
            // An ended membership can arrive as a changed row that is no longer active, with no
            // tombstone, so it is taken out here just as a removal would.
            if (isActive(row)) {
                index.members.insert(id, row);
                at.insert(id, writtenAt(row));
            } else {
                index.members.remove(id);
                at.remove(id);
            }
            staffChanged = true;
        }
        for (const QString &id : removed.value(tMembers)) {
            // The count keeps a tombstone for a member not held from causing a rebuild.
            staffChanged |= index.members.remove(id) > 0;
            at.remove(id);
        }
        const QJsonArray profileRows = rowsOf(tProfiles);
        // The profiles of new staff go second, so if a user is in both, the row that fetchChanges
        // read later is kept.
        for (const QJsonArray *rows : std::initializer_list<const QJsonArray *>{&profileRows, &changes.newStaffProfiles}) {
            for (const QJsonValue &value : *rows) {
                const QJsonObject row = value.toObject();
                index.profiles.insert(asId(row.value(key("user_id"))), row);
                staffChanged = true;
            }
        }
        // Profiles are held by user id; their tombstones name the row's own id.
        const QStringList removedProfiles = removed.value(tProfiles);
        for (auto it = index.profiles.begin(); it != index.profiles.end();) {
            if (removedProfiles.contains(asId(it->value(key("id"))))) {
                it = index.profiles.erase(it);
                staffChanged = true;
            } else {
                ++it;
            }
        }
        for (const QJsonValue &value : rowsOf(tLogins)) {
            putLogin(index, value.toObject());
            staffChanged = true;
        }
        for (const QString &id : removed.value(tLogins))
            staffChanged |= index.logins.remove(id) > 0;
        // Profiles of people who are no longer staff are not kept, as a full load would not.
        if (staffChanged) {
            // Worked out after the member changes above. Dropping a profile is not final: if the
            // person becomes staff again, fetchChanges no longer finds them among the known staff
            // and reads the profile anew.
            const QStringList staff = staffUserIds(index);
            for (auto it = index.profiles.begin(); it != index.profiles.end();) {
                if (!staff.contains(it.key()))
                    it = index.profiles.erase(it);
                else
                    ++it;
            }
            data.employees = buildEmployees(index);
            changed = true;
        }
    }

    // This is the mark taken before the rows were read, not the highest marker seen. If it is 57,
    // the next refresh asks for markers of 57 and up, so a row written while this read was running
    // is still picked up.
    index.watermark = changes.watermark;
    result.changed = changed;
    return result;
}

} // namespace ledgora::sync
