#include "core/store/catalogue/CatalogueStore.h"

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

void CatalogueStore::clear()
{
    products.clear();
    suppliers.clear();
    purchases.clear();
    expenses.clear();
}

} // namespace ledgora
