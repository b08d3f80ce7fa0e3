#pragma once

#include "core/models/Records.h"
#include "core/models/SalesCart.h"
#include "core/models/SalesFilters.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace ledgora {

class AppStore;

// A line of a sale made offline that sold more than the stock held when it reached the backend,
// listed while its product is still below zero.
struct StockShortfall
{
    QString product_id;
    QString product_name;
    QString branch_id;
    QString branch_name;
    int short_by = 0;
    int quantity = 0; // the product's stock now
    QString sale_id;
    qint64 receipt_no = 0;
    QString cashier_name;
    QDateTime sold_at;
};

// Till and sales: the sales of every branch, the till's barcode lookup and the checkout. Sales
// history and the daily report read the sales from here.
class TillStore
{
public:
    explicit TillStore(AppStore &store);

    // --- state ---
    QList<SaleTransaction> sales;

    // --- views ---
    QList<SaleTransaction> branchSales() const;

    // The branch's first product, in list order, whose barcode or SKU equals the code (both
    // trimmed, any letter case); null when none or blank. Valid until the store next changes. The
    // lookup goes through a table of codes made on the first call after each change.
    const Product *findProductByBarcode(const QString &code) const;
    // Every line's product is in this branch, the quantity is positive and within stock.
    bool cartFitsStock(const QList<SalesCart::Entry> &lines) const;

    // --- operations ---
    // Sells the lines (in cart order), with the customer when one is named (a credit sale needs
    // one): the sale is committed to the till's outbox with an id made here and yielded at once,
    // laid over the lists (History shows it, its units are off the stock); the uploader sends it
    // to checkout_sale when it can. Yields nothing when the cart does not fit the stock the till
    // holds, a credit sale lacks its customer, or the till's database cannot take it. Never
    // waits for the network and never raises.
    // `cashReceived`, for a cash sale, is the cash handed over (nothing: paid exactly); it is kept
    // with the sale. A sale whose amount does not cover its total, or that is not cash, is refused.
    QCoro::Task<std::optional<SaleTransaction>> checkoutCart(QList<SalesCart::Entry> lines,
                                                             QString paymentMethod,
                                                             QString customerName,
                                                             QString customerPhone,
                                                             std::optional<double> cashReceived = std::nullopt);
    std::optional<SaleTransaction> recordCart(const QList<SalesCart::Entry> &lines,
                                              const QString &paymentMethod,
                                              const QString &customerName,
                                              const QString &customerPhone,
                                              std::optional<double> cashReceived = std::nullopt);

    // One line of a return: the sale line (by its id), how many units come back, and whether they
    // go back to stock (damaged goods do not).
    struct ReturnLine
    {
        QString saleItemId;
        int quantity = 0;
        bool restock = true;
    };
    // Units of a sale's line that can still be taken back: sold minus returned so far.
    static int returnableQuantity(const SaleTransaction &sale, const SaleLine &line);
    // Takes back items of a sale through return_sale_items, which checks the caller's role (owner
    // or manager of the sale's branch) and the quantities under a lock on the sale, moves the stock
    // and records the refund in one transaction; then refreshes. Nothing when the return was
    // recorded, else a sentence for the user. Lines with no units are left out; nothing is sent
    // when none is left or the reason is blank. Never raises.
    QCoro::Task<std::optional<QString>> returnSaleItems(QString saleId, QList<ReturnLine> lines,
                                                        QString refundMethod, QString reason);

    // The lines sold beyond stock (owner and managers; newest first), from the backend. Raises
    // what the backend raises.
    QCoro::Task<QList<StockShortfall>> soldBeyondStock();

    void clear();

private:
    AppStore &m_store;
    // The table of codes behind findProductByBarcode, dropped on every store change; a product
    // list replaced or resized is also noticed by the table itself.
    mutable std::optional<ProductCodeIndex> m_codes;
};

} // namespace ledgora
