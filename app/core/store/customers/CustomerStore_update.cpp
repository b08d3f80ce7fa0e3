// Correcting a customer's name and phone.

#include "core/store/customers/CustomerStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QJsonObject>

namespace ledgora {

namespace {

// Texts are made outside the coroutine body: GCC 12 miscompiles string literals there.
QString nameRequired()
{
    return QStringLiteral("Customer name is required.");
}

QString couldNotUpdate()
{
    return QStringLiteral("Could not update this customer.");
}

QString logOperation()
{
    return QStringLiteral("update customer failed");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

QString noRowChanged()
{
    return QStringLiteral("no customer row was changed (refused by row security or gone)");
}

Query customerRow(const QString &id, const QString &businessId)
{
    return Query(QStringLiteral("customers"))
        .whereEq(QStringLiteral("id"), id)
        .whereEq(QStringLiteral("business_id"), businessId);
}

QJsonObject customerValues(const QString &name, const QString &phone)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("phone"), phone}};
}

} // namespace

QCoro::Task<std::optional<QString>> CustomerStore::updateCustomer(QString id, QString name,
                                                                   QString phone)
{
    const std::optional<QString> businessId = m_store.business().business_id;
    const QString trimmedName = name.trimmed();
    if (!businessId || trimmedName.isEmpty())
        co_return nameRequired();

    const Query filter = customerRow(id, *businessId);
    const QJsonObject values = customerValues(trimmedName, phone.trimmed());
    AppStore &store = m_store;
    try {
        // Row security refuses an update it does not allow by changing nothing, without an error.
        const QJsonArray changed = co_await store.client().update(filter, values);
        if (changed.isEmpty())
            throw AppError(noRowChanged());
        co_await store.workspace().refresh();
    } catch (const std::exception &error) {
        debugLog(logOperation(), errorText(error));
        co_return couldNotUpdate();
    } catch (...) {
        debugLog(logOperation(), unknownError());
        co_return couldNotUpdate();
    }
    co_return std::nullopt;
}

} // namespace ledgora
