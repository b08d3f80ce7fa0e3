// Recording a repayment against a credit sale.

#include "core/store/customers/CustomerStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QJsonObject>

#include <cmath>

namespace ledgora {

namespace {

// Texts are made outside the coroutine body: GCC 12 miscompiles string literals there.
QString amountNotPositive()
{
    return QStringLiteral("Enter a payment amount greater than zero.");
}

QString logOperation()
{
    return QStringLiteral("credit payment failed");
}

QString afterRefreshFailed(const QString &errorText)
{
    return QStringLiteral("the payment was recorded, but the refresh afterwards failed: ") + errorText;
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

// The backend's refusal, by the words of its error.
QString paymentFailureMessage(const QString &errorText)
{
    if (errorText.contains(QLatin1String("exceeds remaining balance")))
        return QStringLiteral("Payment exceeds the remaining balance.");
    if (errorText.contains(QLatin1String("not allowed")))
        return QStringLiteral("Your role cannot record credit payments.");
    return QStringLiteral("Could not record this payment. Please try again.");
}

struct PaymentCall
{
    QString name;
    QJsonObject params;
};

PaymentCall paymentCall(const QString &saleId, double amount, const QString &method,
                        const QString &note)
{
    return PaymentCall{QStringLiteral("record_credit_payment"),
                       QJsonObject{{QStringLiteral("p_sale_id"), saleId},
                                   {QStringLiteral("p_amount"), amount},
                                   {QStringLiteral("p_payment_method"), method},
                                   {QStringLiteral("p_note"), note.trimmed()}}};
}

} // namespace

QCoro::Task<std::optional<QString>> CustomerStore::recordCreditPayment(QString saleId,
                                                                        double amount,
                                                                        QString paymentMethod,
                                                                        QString note)
{
    // Not a number, or not a finite one, is no amount either.
    if (!(amount > 0) || !std::isfinite(amount))
        co_return amountNotPositive();

    const PaymentCall call = paymentCall(saleId, amount, paymentMethod, note);
    AppStore &store = m_store;
    try {
        // The procedure decides, under a lock on the sale, whether the amount fits what is left:
        // another till may have been paid the same debt a moment ago.
        co_await store.client().rpc(call.name, call.params);
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        debugLog(logOperation(), text);
        co_return paymentFailureMessage(text);
    } catch (...) {
        debugLog(logOperation(), unknownError());
        co_return paymentFailureMessage(QString());
    }

    // The payment is stored. A refresh that fails now must not report it as not recorded: the
    // user would take the money again. It is tried again in the background.
    co_await store.workspace().refreshAfterStoredWrite(
        [](const QString &reason) { debugLog(logOperation(), afterRefreshFailed(reason)); });
    co_return std::nullopt;
}

} // namespace ledgora
