// The till's barcode lookup and checkout.

#include "core/store/till/TillStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/RowDecoding.h"
#include "core/models/SalesFilters.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ledgora {

namespace {

// Turns a cart into a sale stored on the till, and looks up products by code. checkoutCart passes
// its arguments to recordCart, which checks user, business, stock and customer before it fills an
// OutboxSale and gives it to the local store. Lookups share m_codes, a table built on demand and
// dropped whenever the store changes or clear runs. Of the methods here, soldBeyondStock alone
// calls the backend.
QString creditMethod()
{
    return QStringLiteral("Credit");
}

QString creditNeedsCustomerError()
{
    return QStringLiteral("Customer name and phone are required for a credit sale.");
}

QString checkoutLogOperation()
{
    return QStringLiteral("checkout failed");
}

} // namespace

TillStore::TillStore(AppStore &store)
    : m_store(store)
{
    // The connection ends with the store, not with this object, and the lambda holds a bare this:
    // the TillStore has to last as long as the store can emit changed.
    QObject::connect(&store, &AppStore::changed, &store, [this] { m_codes.reset(); });
}

QList<SaleTransaction> TillStore::branchSales() const
{
    return recordsOfBranch(sales, m_store.business().currentBranchId());
}

// Without a business the list is empty and the backend is not asked; an answer that is not an
// array also gives an empty list.
QCoro::Task<QList<StockShortfall>> TillStore::soldBeyondStock()
{
    QList<StockShortfall> lines;
    const std::optional<QString> businessId = m_store.business().business_id;
    if (!businessId)
        co_return lines;
    const QJsonObject params{{QStringLiteral("p_business_id"), *businessId}};
    const QJsonValue answer = co_await m_store.client().rpc(QStringLiteral("sold_beyond_stock"), params);
    for (const QJsonValue &value : answer.toArray()) {
        const QJsonObject row = value.toObject();
        StockShortfall line;
        line.product_id = row.value(QLatin1String("product_id")).toString();
        line.product_name = row.value(QLatin1String("product_name")).toString();
        line.branch_id = row.value(QLatin1String("branch_id")).toString();
        line.branch_name = row.value(QLatin1String("branch_name")).toString();
        line.short_by = row.value(QLatin1String("short_by")).toInt();
        line.quantity = row.value(QLatin1String("quantity")).toInt();
        line.sale_id = row.value(QLatin1String("sale_id")).toString();
        // Read as a double because toInt gives 0 for a number beyond int: receipt 3000000000 would
        // be lost, while a double holds whole numbers exactly up to 2^53.
        line.receipt_no = qint64(row.value(QLatin1String("receipt_no")).toDouble());
        line.cashier_name = row.value(QLatin1String("cashier_name")).toString();
        line.sold_at = asTimestamp(row.value(QLatin1String("sold_at")));
        lines.append(std::move(line));
    }
    co_return lines;
}

void TillStore::clear()
{
    sales.clear();
    m_codes.reset();
}

const Product *TillStore::findProductByBarcode(const QString &code) const
{
    const QList<Product> &products = m_store.catalogue().products;
    const QString branchId = m_store.business().currentBranchId();
    // The table yields positions in the product list, so it must belong to this very list and
    // branch; otherwise it is built again before the search.
    if (!m_codes || !m_codes->isFor(products, branchId))
        m_codes.emplace(products, branchId);
    const qsizetype index = m_codes->find(code);
    // Position 0 is a hit, a negative one means not found. The pointer leads into the catalogue's
    // own list.
    return index >= 0 ? &products[index] : nullptr;
}

bool TillStore::cartFitsStock(const QList<SalesCart::Entry> &lines) const
{
    const QString branchId = m_store.business().currentBranchId();
    for (const SalesCart::Entry &line : lines) {
        const Product *product = m_store.catalogue().productById(line.productId);
        if (!product || product->branch_id != branchId)
            return false;
        // Selling the last unit is allowed: with 5 in stock a line of 5 passes and one of 6 fails.
        // An empty cart passes this method, so recordCart refuses it separately.
        if (line.quantity <= 0 || product->quantity < line.quantity)
            return false;
    }
    return true;
}

// There is no co_await inside, so the sale is already recorded, or refused, when the caller
// receives the task.
QCoro::Task<std::optional<SaleTransaction>> TillStore::checkoutCart(QList<SalesCart::Entry> lines,
                                                                   QString paymentMethod,
                                                                   QString customerName,
                                                                   QString customerPhone)
{
    co_return recordCart(lines, paymentMethod, customerName, customerPhone);
}

std::optional<SaleTransaction> TillStore::recordCart(const QList<SalesCart::Entry> &lines,
                                                     const QString &paymentMethod,
                                                     const QString &customerName,
                                                     const QString &customerPhone)
{
    const BusinessStore &business = m_store.business();
    const auto &user = m_store.session().current_user;
    if (lines.isEmpty() || !user || !business.business_id)
        return std::nullopt;
    // Checked against the stock the till holds, the sales it has not sent yet included; what the
    // backend decides against other tills comes when the sale is sent.
    if (!cartFitsStock(lines))
        return std::nullopt;
    const QString name = customerName.trimmed();
    const QString phone = customerPhone.trimmed();
    if (paymentMethod == creditMethod() && (name.isEmpty() || phone.isEmpty())) {
        debugLog(checkoutLogOperation(), creditNeedsCustomerError());
        return std::nullopt;
    }

    // The sale is committed on the till first, with its id made here; the uploader sends it
    // (checkout_sale is idempotent by that id). Nothing here waits for the network.
    OutboxSale sale;
    sale.id = newUuid();
    sale.user_id = user->user_id;
    sale.business_id = *business.business_id;
    sale.branch_id = business.currentBranchId();
    sale.cashier_name = user->display_name;
    sale.payment_method = paymentMethod;
    sale.customer_name = name;
    sale.customer_phone = phone;
    // A customer named here gets an id of the till's: the backend takes it for a new customer
    // and matches an existing one by its usual rules, however often the sale is sent.
    if (!name.isEmpty() || !phone.isEmpty())
        sale.new_customer_id = newUuid();
    sale.sold_at = QDateTime::currentDateTimeUtc();
    // Notes the connection state at the moment of sale; the path is the same either way, through
    // recordSale.
    sale.recorded_offline = !m_store.local().online();
    for (const SalesCart::Entry &line : lines) {
        // Not checked for null: cartFitsStock has found each of these products above, and nothing
        // in between gives control away.
        const Product *product = m_store.catalogue().productById(line.productId);
        sale.lines.append(OutboxLine{line.productId, product->name, line.quantity,
                                     product->selling_price, product->cost_price});
    }
    return m_store.local().recordSale(std::move(sale));
}

} // namespace ledgora
