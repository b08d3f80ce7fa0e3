// The till's barcode lookup and checkout.

#include "core/store/till/TillStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/SalesFilters.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ledgora {

namespace {

QString creditMethod()
{
    return QStringLiteral("Credit");
}

QString creditNeedsCustomerError()
{
    return QStringLiteral("Customer name and phone are required for a credit sale.");
}

QString noSaleIdError()
{
    return QStringLiteral("checkout_sale returned no sale id");
}

QString saleMissingError()
{
    return QStringLiteral("the new sale is not in the reloaded workspace");
}

QString refreshLogOperation()
{
    return QStringLiteral("refresh after a stored sale failed");
}

QString checkoutLogOperation()
{
    return QStringLiteral("checkout failed");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

struct CheckoutCall
{
    QString name;
    QJsonObject params;
};

// checkout_sale gets the lines in cart order with whole-number quantities; prices are not sent,
// the backend takes them from its own product rows. A named customer (always on credit) goes in
// the same call, so that the sale and its customer are stored in one transaction.
CheckoutCall checkoutCall(const QString &businessId,
                          const QString &branchId,
                          const QString &paymentMethod,
                          const QList<SalesCart::Entry> &lines,
                          const QString &customerName,
                          const QString &customerPhone)
{
    QJsonArray items;
    for (const SalesCart::Entry &line : lines) {
        items.append(QJsonObject{{QStringLiteral("product_id"), line.productId},
                                 {QStringLiteral("quantity"), line.quantity}});
    }
    QJsonObject params{{QStringLiteral("p_business_id"), businessId},
                       {QStringLiteral("p_branch_id"), branchId},
                       {QStringLiteral("p_payment_method"), paymentMethod},
                       {QStringLiteral("p_lines"), items}};
    if (!customerName.isEmpty() || !customerPhone.isEmpty()) {
        params.insert(QStringLiteral("p_customer_name"), customerName);
        params.insert(QStringLiteral("p_customer_phone"), customerPhone);
    }
    return CheckoutCall{QStringLiteral("checkout_sale"), params};
}

// The id that checkout_sale hands back: a uuid, which arrives as a JSON string.
QString saleIdFrom(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

} // namespace

SaleTransaction TillStore::saleFromCart(const QList<SalesCart::Entry> &lines,
                                        const QString &paymentMethod, const QString &customerName,
                                        const QString &customerPhone) const
{
    SaleTransaction sale;
    sale.branch_id = m_store.business().currentBranchId();
    if (const auto &user = m_store.session().current_user) {
        sale.cashier_id = user->user_id;
        sale.cashier_name = user->display_name;
    }
    sale.payment_method = paymentMethod;
    sale.customer_name = customerName;
    sale.customer_phone = customerPhone;
    if (paymentMethod == creditMethod()) {
        sale.credit_customer_name = customerName;
        sale.credit_customer_phone = customerPhone;
    }
    sale.created_at = QDateTime::currentDateTime();
    for (const SalesCart::Entry &line : lines) {
        if (const Product *product = m_store.catalogue().productById(line.productId))
            sale.lines.append(SaleLine{product->name, line.quantity, product->selling_price,
                                       product->cost_price});
    }
    return sale;
}

TillStore::TillStore(AppStore &store)
    : m_store(store)
{
    QObject::connect(&store, &AppStore::changed, &store, [this] { m_codes.reset(); });
}

QList<SaleTransaction> TillStore::branchSales() const
{
    return recordsOfBranch(sales, m_store.business().currentBranchId());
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
    if (!m_codes || !m_codes->isFor(products, branchId))
        m_codes.emplace(products, branchId);
    const qsizetype index = m_codes->find(code);
    return index >= 0 ? &products[index] : nullptr;
}

bool TillStore::cartFitsStock(const QList<SalesCart::Entry> &lines) const
{
    const QString branchId = m_store.business().currentBranchId();
    for (const SalesCart::Entry &line : lines) {
        const Product *product = m_store.catalogue().productById(line.productId);
        if (!product || product->branch_id != branchId)
            return false;
        if (line.quantity <= 0 || product->quantity < line.quantity)
            return false;
    }
    return true;
}

QCoro::Task<std::optional<SaleTransaction>> TillStore::checkoutCart(QList<SalesCart::Entry> lines,
                                                                   QString paymentMethod,
                                                                   QString customerName,
                                                                   QString customerPhone)
{
    const BusinessStore &business = m_store.business();
    if (lines.isEmpty() || !m_store.session().current_user || !business.business_id)
        co_return std::nullopt;
    // Checked here, with no backend call, so that a cart that cannot be sold never reaches the
    // backend; what checkout_sale decides against other tills is still final.
    if (!cartFitsStock(lines))
        co_return std::nullopt;

    const QString name = customerName.trimmed();
    const QString phone = customerPhone.trimmed();
    // Texts are made outside the coroutine body: GCC 12 miscompiles string literals there.
    const CheckoutCall call = checkoutCall(*business.business_id, business.currentBranchId(),
                                           paymentMethod, lines, name, phone);
    BackendClient &client = m_store.client();
    // The sale as the cart describes it, for when the stored one cannot be read back at once.
    const SaleTransaction described = saleFromCart(lines, paymentMethod, name, phone);
    QString saleId;
    try {
        if (paymentMethod == creditMethod() && (name.isEmpty() || phone.isEmpty()))
            throw AppError(creditNeedsCustomerError());

        const QJsonValue result = co_await client.rpc(call.name, call.params);
        saleId = saleIdFrom(result);
        if (saleId.isEmpty())
            throw AppError(noSaleIdError());
    } catch (const std::exception &error) {
        debugLog(checkoutLogOperation(), errorText(error));
        co_return std::nullopt;
    } catch (...) {
        debugLog(checkoutLogOperation(), unknownError());
        co_return std::nullopt;
    }

    // The sale is stored: from here on it is a completed sale, whatever else fails. Telling the
    // cashier otherwise would invite selling the same goods twice.
    co_await m_store.workspace().refreshAfterStoredWrite(
        [](const QString &reason) { debugLog(refreshLogOperation(), reason); });
    for (const SaleTransaction &sale : sales) {
        if (sale.id == saleId)
            co_return sale;
    }
    debugLog(refreshLogOperation(), saleMissingError());
    SaleTransaction stored = described;
    stored.id = saleId;
    co_return stored;
}

} // namespace ledgora
