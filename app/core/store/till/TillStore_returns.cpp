// Taking back items of a sale.

#include "core/store/till/TillStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ledgora {

namespace {

// Texts are made outside the coroutine body: GCC 12 miscompiles string literals there.
QString nothingChosen()
{
    return QStringLiteral("Choose at least one item to take back.");
}

QString reasonMissing()
{
    return QStringLiteral("Enter a reason for the return.");
}

QString logOperation()
{
    return QStringLiteral("sale return failed");
}

QString afterRefreshFailed(const QString &errorText)
{
    return QStringLiteral("the return was recorded, but the refresh afterwards failed: ") + errorText;
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

// The backend's refusal, by the words of its error.
QString returnFailureMessage(const QString &errorText)
{
    if (errorText.contains(QLatin1String("exceeds quantity sold")))
        return QStringLiteral("Some of these items were already taken back. Check the sale and try again.");
    if (errorText.contains(QLatin1String("not allowed")))
        return QStringLiteral("Your role cannot take back items.");
    if (errorText.contains(QLatin1String("sale not found")) || errorText.contains(QLatin1String("sale line not found")))
        return QStringLiteral("This sale is no longer available.");
    return QStringLiteral("Could not record this return. Please try again.");
}

struct ReturnCall
{
    QString name;
    QJsonObject params;
};

ReturnCall returnCall(const QString &saleId, const QList<TillStore::ReturnLine> &lines, const QString &method,
                      const QString &reason)
{
    QJsonArray sent;
    for (const TillStore::ReturnLine &line : lines) {
        sent.append(QJsonObject{{QStringLiteral("sale_item_id"), line.saleItemId},
                                {QStringLiteral("quantity"), line.quantity},
                                {QStringLiteral("restock"), line.restock}});
    }
    return ReturnCall{QStringLiteral("return_sale_items"),
                      QJsonObject{{QStringLiteral("p_sale_id"), saleId},
                                  {QStringLiteral("p_lines"), sent},
                                  {QStringLiteral("p_refund_method"), method},
                                  {QStringLiteral("p_reason"), reason}}};
}

} // namespace

int TillStore::returnableQuantity(const SaleTransaction &sale, const SaleLine &line)
{
    if (line.id.isEmpty())
        return 0; // a line known only in memory cannot be named to the backend
    return std::max(line.quantity - sale.returnedQuantity(line.id), 0);
}

QCoro::Task<std::optional<QString>> TillStore::returnSaleItems(QString saleId, QList<ReturnLine> lines,
                                                               QString refundMethod, QString reason)
{
    QList<ReturnLine> chosen;
    for (const ReturnLine &line : std::as_const(lines)) {
        if (line.quantity > 0)
            chosen.append(line);
    }
    if (chosen.isEmpty())
        co_return nothingChosen();
    reason = reason.trimmed();
    if (reason.isEmpty())
        co_return reasonMissing();

    const ReturnCall call = returnCall(saleId, chosen, refundMethod, reason);
    AppStore &store = m_store;
    try {
        // The procedure decides, under a lock on the sale, whether the units are still there to
        // take back: another till may have returned them a moment ago.
        co_await store.client().rpc(call.name, call.params);
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        debugLog(logOperation(), text);
        co_return returnFailureMessage(text);
    } catch (...) {
        debugLog(logOperation(), unknownError());
        co_return returnFailureMessage(QString());
    }

    // The return is stored: a failed refresh must not report it as not recorded, or the money
    // would be paid back twice. It is tried again in the background.
    co_await store.workspace().refreshAfterStoredWrite(
        [](const QString &reason) { debugLog(logOperation(), afterRefreshFailed(reason)); });
    co_return std::nullopt;
}

} // namespace ledgora
