#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

class AppStore;

// Stock and purchasing: the products of every branch, their suppliers, the stock receipts and the
// expenses, with their operations, one file per kind of record: CatalogueStore_products.cpp,
// CatalogueStore_purchases.cpp and CatalogueStore_records.cpp (suppliers and expenses).
//
// Every operation here is immediate: it changes the lists at once (and writes its audit entry where
// it has one), notifies, and queues the backend write with guard() without waiting for it. It
// reports nothing to the caller; a failed write is logged, and after a stock receipt, a receipt
// correction or a product deletion the workspace is reloaded so that memory shows the backend's
// state again.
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
    // The newest receipt of the active branch for the product: the last one in list order.
    std::optional<PurchaseRecord> latestPurchaseFor(const QString &productId) const;

    // --- products ---
    // A new product of the current branch with stock 0, "Product created" in the audit trail.
    // Texts come trimmed; nothing happens without a business or a signed-in user.
    void addProduct(const QString &name,
                    const QString &sku,
                    const QString &barcode,
                    const PersonRecord &supplier,
                    double costPrice,
                    double sellingPrice,
                    const std::optional<QString> &photoPath);
    // Changes the product (found by id) in place, all but its stock, and writes "Product edited"
    // with the values before and after. Nothing happens without a signed-in user.
    void updateProduct(const Product &existing,
                       const QString &name,
                       const QString &sku,
                       const QString &barcode,
                       const PersonRecord &supplier,
                       double costPrice,
                       double sellingPrice,
                       const std::optional<QString> &photoPath);
    // Sets or clears (nothing) the product's reorder level: listed at once, the update queued, and
    // "Reorder level changed" stored once the update is. A level below 0 reads as 0. Nothing
    // happens without a signed-in user or when it is unchanged.
    void setReorderLevel(const QString &productId, std::optional<int> level);
    // The active branch's products at or below their reorder level, in list order, and whether any
    // product of the branch has a level at all.
    QList<Product> lowStockProducts() const;
    bool branchUsesReorderLevels() const;
    // Writes "Product deleted" and removes the product. Its sale lines and stock receipts stay in
    // the backend, unlinked, with the product name they stored.
    void deleteProduct(const Product &product);

    // --- stock receipts ---
    // Receives quantity units of a product of the current branch at the unit cost: the stock grows
    // by the quantity, the cost price becomes the unit cost, the receipt is listed and "Stock
    // received" written. The backend does the same in one transaction (receive_stock), adding to
    // the stock it holds, so a sale at another till in between is kept.
    void addPurchase(const Product &product, int quantity, double unitCost);
    // Corrects a receipt of the current branch to a new quantity and unit cost: the product's
    // stock moves by new minus old quantity, refused (nothing changes) when it would go below 0;
    // "Stock receipt edited" is written. The backend moves its own stock by the difference from
    // the receipt it stored (correct_stock_receipt) and refuses below zero there too.
    void updatePurchase(const PurchaseRecord &receipt, const Product &product, int quantity, double unitCost);

    // --- suppliers and expenses (no audit entries) ---
    void addSupplier(const QString &name, const QString &phone);
    void addExpense(const QString &title, double amount);

    void clear();

private:
    // The signed-in user's id, empty when the client holds no session with a user.
    QString signedInUserId() const;

    AppStore &m_store;
};

} // namespace ledgora
