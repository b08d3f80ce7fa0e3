#pragma once

#include "core/models/Records.h"

#include <QList>

namespace ledgora {

class AppStore;

// Stock and purchasing: the products of every branch, their suppliers, the stock receipts and the
// expenses. The product operations (addProduct, updateProduct, deleteProduct), the stock
// receipts (addPurchase, updatePurchase) and addSupplier and addExpense belong here, one file per
// kind of record (CatalogueStore_products.cpp, ...).
class CatalogueStore
{
public:
    explicit CatalogueStore(AppStore &store);

    // --- state, in the order the backend returned the rows at the last load ---
    QList<Product> products;
    QList<PersonRecord> suppliers;
    QList<PurchaseRecord> purchases;
    QList<ExpenseRecord> expenses;

    // --- views, recomputed on every call ---
    // The first product with that id, in any branch.
    const Product *productById(const QString &id) const;
    Product *productById(const QString &id);
    QList<Product> branchProducts() const;
    QList<PersonRecord> branchSuppliers() const;
    QList<PurchaseRecord> branchPurchases() const;
    QList<ExpenseRecord> branchExpenses() const;

    void clear();

private:
    AppStore &m_store;
};

} // namespace ledgora
