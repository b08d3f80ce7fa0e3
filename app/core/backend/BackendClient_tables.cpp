#include "core/backend/BackendClient.h"

#include "core/backend/BackendClient_p.h"
#include "core/backend/Responses.h"

#include <QSet>

namespace ledgora {

using namespace backend_detail;

// --- tables ---

QCoro::Task<QJsonArray> BackendClient::select(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    const Response response = co_await restCall("GET", query.table, query.toUrlQuery(true), {}, {});
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

QCoro::Task<QJsonArray> BackendClient::selectAll(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    // A hosted project answers at most 1000 rows per request without saying so; read in pages
    // in a stable order until a page comes back short.
    Query filters = query;
    filters.orderColumn.clear();
    filters.limit.reset();
    filters.offset.reset();
    const QString base = filters.toUrlQuery(true).query(QUrl::FullyEncoded);

    QJsonArray rows;
    QSet<QString> seenIds;
    for (int offset = 0;; offset += pageSize) {
        QUrlQuery page;
        page.setQuery(base + QStringLiteral("&order=")
                      + encodeParam(QStringLiteral("created_at.asc,id.asc"))
                      + QStringLiteral("&limit=") + QString::number(pageSize)
                      + QStringLiteral("&offset=") + QString::number(offset));
        const Response response = co_await restCall("GET", query.table, page, {}, {});
        const std::optional<QJsonValue> value = parseJsonValue(response.body);
        if (!value || !value->isArray())
            throw formatError(response.body);
        const QJsonArray chunk = value->toArray();
        for (const QJsonValue &row : chunk) {
            // A row inserted between two pages can shift another one into the next page twice.
            const QString id = row.toObject().value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) {
                if (seenIds.contains(id))
                    continue;
                seenIds.insert(id);
            }
            rows.append(row);
        }
        if (chunk.size() < pageSize)
            break;
    }
    co_return rows;
}

QCoro::Task<QJsonObject> BackendClient::single(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    const QList<Header> headers{makeHeader("Accept", "application/vnd.pgrst.object+json")};
    const Response response =
        co_await restCall("GET", query.table, query.toUrlQuery(true), {}, headers);
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isObject())
        throw formatError(response.body);
    co_return value->toObject();
}

QCoro::Task<std::optional<QJsonObject>> BackendClient::maybeSingle(Query query)
{
    const QJsonArray rows = co_await select(std::move(query));
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1)
        throw BackendError(
            BackendError::Kind::Database,
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("PGRST116"),
            QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json "
                           "requires 1 row")
                .arg(rows.size()),
            {},
            406);
    co_return rows.first().toObject();
}

QCoro::Task<void> BackendClient::insert(QString table, QJsonValue rows)
{
    checkName(table, BackendError::Kind::Database);
    if (!rows.isObject() && !rows.isArray())
        throw BackendError(BackendError::Kind::Database,
                           QStringLiteral("Insert needs a row object or an array of rows"));
    QUrlQuery query;
    if (rows.isArray()) {
        // Rows with different keys are sent with the union of their columns, as the server needs.
        QStringList columns;
        for (const QJsonValue &row : rows.toArray()) {
            for (const QString &key : row.toObject().keys()) {
                if (!columns.contains(key))
                    columns.append(key);
            }
        }
        QStringList quoted;
        for (const QString &column : columns)
            quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
        query.setQuery(QStringLiteral("columns=") + encodeParam(quoted.join(QLatin1Char(','))));
    }
    const QList<Header> headers{makeHeader("Prefer", "return=minimal")};
    co_await restCall("POST", table, query, compactJson(rows), headers);
}

namespace {

// Writes take the filters only; a write without any would change or delete the whole table.
QUrlQuery writeFilters(const Query &filter, const char *verb)
{
    if (filter.eq.isEmpty() && filter.in.isEmpty())
        throw BackendError(BackendError::Kind::Database,
                           QStringLiteral("%1 requires a WHERE clause: refused to change every row "
                                          "of %2")
                               .arg(QLatin1String(verb), filter.table),
                           QStringLiteral("21000"));
    Query filters = filter;
    filters.orderColumn.clear();
    filters.limit.reset();
    filters.offset.reset();
    return filters.toUrlQuery(!filter.columns.isEmpty());
}

} // namespace

QCoro::Task<QJsonArray> BackendClient::update(Query filter, QJsonObject values)
{
    checkName(filter.table, BackendError::Kind::Database);
    const QUrlQuery query = writeFilters(filter, "UPDATE");
    const QList<Header> headers{makeHeader("Prefer", "return=representation")};
    const Response response =
        co_await restCall("PATCH", filter.table, query, compactJson(values), headers);
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

QCoro::Task<QJsonArray> BackendClient::remove(Query filter)
{
    checkName(filter.table, BackendError::Kind::Database);
    const QUrlQuery query = writeFilters(filter, "DELETE");
    const QList<Header> headers{makeHeader("Prefer", "return=representation")};
    const Response response = co_await restCall("DELETE", filter.table, query, {}, headers);
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

} // namespace ledgora
