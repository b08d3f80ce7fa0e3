#include "core/store/catalogue/CatalogueStore.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

namespace ledgora {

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
    return recordsOfBranch(products, m_store.business().currentBranchId());
}

QList<PersonRecord> CatalogueStore::branchSuppliers() const
{
    return recordsOfBranch(suppliers, m_store.business().currentBranchId());
}

QList<PurchaseRecord> CatalogueStore::branchPurchases() const
{
    return recordsOfBranch(purchases, m_store.business().currentBranchId());
}

QList<ExpenseRecord> CatalogueStore::branchExpenses() const
{
    return recordsOfBranch(expenses, m_store.business().currentBranchId());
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
