// The store's sales operations: the till's barcode lookup and checkout.

#include "core/models/AppStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/SalesFilters.h"

#include <QJsonArray>
#include <QJsonObject>

#include <unordered_map>
#include <unordered_set>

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

QString checkoutLogOperation()
{
    return QStringLiteral("checkout failed");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

struct CheckoutCalls
{
    QString checkoutName;
    QJsonObject checkoutParams;
    QString attachName;
};

// checkout_sale gets the lines in cart order with whole-number quantities; prices are not sent,
// the backend takes them from its own product rows.
CheckoutCalls checkoutCalls(const QString &businessId,
                            const QString &branchId,
                            const QString &paymentMethod,
                            const QList<SalesCart::Entry> &lines)
{
    QJsonArray items;
    for (const SalesCart::Entry &line : lines) {
        items.append(QJsonObject{{QStringLiteral("product_id"), line.productId},
                                 {QStringLiteral("quantity"), line.quantity}});
    }
    return CheckoutCalls{QStringLiteral("checkout_sale"),
                         QJsonObject{{QStringLiteral("p_business_id"), businessId},
                                     {QStringLiteral("p_branch_id"), branchId},
                                     {QStringLiteral("p_payment_method"), paymentMethod},
                                     {QStringLiteral("p_lines"), items}},
                         QStringLiteral("attach_sale_customer")};
}

QJsonObject attachParams(const QString &saleId, const QString &name, const QString &phone)
{
    return QJsonObject{{QStringLiteral("p_sale_id"), saleId},
                       {QStringLiteral("p_customer_name"), name},
                       {QStringLiteral("p_customer_phone"), phone}};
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

// The till's code table of each store, dropped whenever the store changes. Every change of the
// product list is followed by a notification, and a list replaced or resized is also noticed by
// the index itself, so a scan never answers from a stale table.
struct CodeIndexes
{
    std::unordered_map<const AppStore *, ProductCodeIndex> byStore;
    std::unordered_set<const AppStore *> watched;
};

CodeIndexes &codeIndexes()
{
    static CodeIndexes indexes;
    return indexes;
}

} // namespace

const Product *AppStore::findProductByBarcode(const QString &code) const
{
    CodeIndexes &indexes = codeIndexes();
    if (indexes.watched.insert(this).second) {
        auto *self = const_cast<AppStore *>(this);
        connect(self, &AppStore::changed, self, [self] { codeIndexes().byStore.erase(self); });
        connect(self, &QObject::destroyed, [self] {
            codeIndexes().byStore.erase(self);
            codeIndexes().watched.erase(self);
        });
    }
    const QString branchId = currentBranchId();
    auto found = indexes.byStore.find(this);
    if (found == indexes.byStore.end() || !found->second.isFor(products, branchId))
        found = indexes.byStore.insert_or_assign(this, ProductCodeIndex(products, branchId)).first;
    const qsizetype index = found->second.find(code);
    return index >= 0 ? &products[index] : nullptr;
}

bool AppStore::cartFitsStock(const QList<SalesCart::Entry> &lines) const
{
    const QString branchId = currentBranchId();
    for (const SalesCart::Entry &line : lines) {
        const Product *product = productById(line.productId);
        if (!product || product->branch_id != branchId)
            return false;
        if (line.quantity <= 0 || product->quantity < line.quantity)
            return false;
    }
    return true;
}

QCoro::Task<std::optional<SaleTransaction>> AppStore::checkoutCart(QList<SalesCart::Entry> lines,
                                                                   QString paymentMethod,
                                                                   QString customerName,
                                                                   QString customerPhone)
{
    if (lines.isEmpty() || !current_user || !business_id)
        co_return std::nullopt;
    // Checked here, with no backend call, so that a cart that cannot be sold never reaches the
    // backend; what checkout_sale decides against other tills is still final.
    if (!cartFitsStock(lines))
        co_return std::nullopt;

    const QString name = customerName.trimmed();
    const QString phone = customerPhone.trimmed();
    // Texts are made outside the coroutine body: GCC 12 miscompiles string literals there.
    const CheckoutCalls calls = checkoutCalls(*business_id, currentBranchId(), paymentMethod, lines);
    try {
        if (paymentMethod == creditMethod() && (name.isEmpty() || phone.isEmpty()))
            throw AppError(creditNeedsCustomerError());

        const QJsonValue result = co_await m_client.rpc(calls.checkoutName, calls.checkoutParams);
        const QString saleId = saleIdFrom(result);
        if (saleId.isEmpty())
            throw AppError(noSaleIdError());

        if (!name.isEmpty() || !phone.isEmpty() || paymentMethod == creditMethod())
            co_await m_client.rpc(calls.attachName, attachParams(saleId, name, phone));

        co_await loadWorkspace();

        for (const SaleTransaction &sale : sales) {
            if (sale.id == saleId)
                co_return sale;
        }
        throw AppError(saleMissingError());
    } catch (const std::exception &error) {
        debugLog(checkoutLogOperation(), errorText(error));
    } catch (...) {
        debugLog(checkoutLogOperation(), unknownError());
    }
    co_return std::nullopt;
}

} // namespace ledgora
