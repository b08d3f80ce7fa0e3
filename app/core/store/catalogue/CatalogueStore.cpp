#include "core/store/catalogue/CatalogueStore.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

namespace ledgora {

namespace {

// The records of one branch, in list order. When every record is of that branch (a business with
// one branch) the list itself is handed out, shared rather than copied, so that a section showing
// a catalogue of 20,000 products copies none of them; the store copies its list only when it next
// changes it while the section still holds it.
template<typename Record>
QList<Record> ofBranch(const QList<Record> &records, const QString &branchId)
{
    qsizetype matching = 0;
    for (const Record &record : records) {
        if (record.branch_id == branchId)
            ++matching;
    }
    if (matching == records.size())
        return records;
    QList<Record> result;
    result.reserve(matching);
    for (const Record &record : records) {
        if (record.branch_id == branchId)
            result.append(record);
    }
    return result;
}

} // namespace

CatalogueStore::CatalogueStore(AppStore &store)
    : m_store(store)
{
}

const Product *CatalogueStore::productById(const QString &id) const
{
    for (const Product &product : products) {
        if (product.id == id)
            return &product;
    }
    return nullptr;
}

Product *CatalogueStore::productById(const QString &id)
{
    for (Product &product : products) {
        if (product.id == id)
            return &product;
    }
    return nullptr;
}

QList<Product> CatalogueStore::branchProducts() const
{
    return ofBranch(products, m_store.business().currentBranchId());
}

QList<PersonRecord> CatalogueStore::branchSuppliers() const
{
    return ofBranch(suppliers, m_store.business().currentBranchId());
}

QList<PurchaseRecord> CatalogueStore::branchPurchases() const
{
    return ofBranch(purchases, m_store.business().currentBranchId());
}

QList<ExpenseRecord> CatalogueStore::branchExpenses() const
{
    return ofBranch(expenses, m_store.business().currentBranchId());
}

std::optional<PurchaseRecord> CatalogueStore::latestPurchaseFor(const QString &productId) const
{
    const QString branchId = m_store.business().currentBranchId();
    for (auto it = purchases.crbegin(); it != purchases.crend(); ++it) {
        if (it->branch_id == branchId && it->product_id == productId)
            return *it;
    }
    return std::nullopt;
}

QString CatalogueStore::signedInUserId() const
{
    const std::optional<AuthSession> &session = m_store.client().currentSession();
    return session ? session->userId() : QString();
}

void CatalogueStore::clear()
{
    products.clear();
    suppliers.clear();
    purchases.clear();
    expenses.clear();
}

} // namespace ledgora
