#include "core/backend/BackendClient.h"

#include "core/backend/BackendClient_p.h"
#include "core/backend/Responses.h"

#include <QSet>

#include <exception>
#include <optional>
#include <vector>

namespace ledgora {

using namespace backend_detail;

// --- tables ---

QCoro::Task<QJsonArray> BackendClient::select(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    const Response response = co_await restCall("GET", query.table, query.toUrlQuery(true), {}, {});
    const std::optional<QJsonValue> value = co_await parseJsonValueAside(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

QCoro::Task<QJsonArray> BackendClient::selectAll(Query query)
{
    co_return co_await selectKeyRange(std::move(query), {}, {});
}

QCoro::Task<QJsonArray> BackendClient::selectKeyRange(Query query, QString from, QString before,
                                                      bool fromIncluded)
{
    QJsonArray rows;
    co_await selectKeyRangePages(std::move(query), std::move(from), std::move(before), fromIncluded,
                                 [&rows](const QJsonArray &page) {
                                     for (const QJsonValue &row : page)
                                         rows.append(row);
                                 });
    co_return rows;
}

QCoro::Task<void> BackendClient::selectKeyRangePages(Query query, QString from, QString before,
                                                     bool fromIncluded, PageHandler onPage)
{
    checkName(query.table, BackendError::Kind::Database);
    // A hosted project answers at most 1000 rows per request without saying so. Pages follow the
    // key: each asks for the ids after the last one received, so every page costs the same
    // however deep into the table it is (an offset would make the database skip every row
    // before it again), and a row inserted or deleted meanwhile cannot shift another one into a
    // second page or out of all of them.
    Query filters = query;
    filters.orderColumn.clear();
    filters.limit.reset();
    filters.offset.reset();
    if (!before.isEmpty())
        filters.whereLt(QStringLiteral("id"), before);
    const QString base = filters.toUrlQuery(true).query(QUrl::FullyEncoded);

    QString last = from;
    bool included = fromIncluded;
    for (;;) {
        QString text = base;
        if (!last.isEmpty())
            text += QStringLiteral("&id=")
                    + encodeParam((included ? QStringLiteral("gte.") : QStringLiteral("gt.")) + last);
        included = false;
        text += QStringLiteral("&order=") + encodeParam(QStringLiteral("id.asc"))
                + QStringLiteral("&limit=") + QString::number(pageSize);
        QUrlQuery page;
        page.setQuery(text);
        const Response response = co_await restCall("GET", query.table, page, {}, {});
        std::optional<QJsonValue> value = co_await parseJsonValueAside(response.body);
        if (!value || !value->isArray())
            throw formatError(response.body);
        QJsonArray chunk = value->toArray();
        value.reset();
        const qsizetype received = chunk.size();
        const QString next =
            chunk.isEmpty() ? QString() : chunk.last().toObject().value(QStringLiteral("id")).toString();
        onPage(chunk);
        chunk = QJsonArray(); // the parsed page goes before the next one is asked for
        if (received < pageSize)
            break;
        // A full page whose last row has no readable id cannot be continued from: stop rather
        // than read the same page forever.
        if (next.isEmpty() || (!last.isEmpty() && next <= last))
            throw formatError(QByteArrayLiteral("page without ascending ids"));
        last = next;
    }
}

namespace {

// Exclusive upper bounds cutting the ids after `last` (a random v4 id) into `parts` ranges by
// their first 32 bits; the final range is open. Empty when `last` is not such an id.
std::optional<QStringList> splitBounds(const QString &last, int parts)
{
    bool hex = false;
    last.left(8).toULongLong(&hex, 16);
    if (last.size() != 36 || !hex)
        return std::nullopt;
    const quint64 from = last.left(8).toULongLong(nullptr, 16);
    const quint64 span = (quint64(1) << 32) - from;
    QStringList bounds;
    for (int i = 1; i < parts; ++i) {
        const quint64 cut = from + span * quint64(i) / quint64(parts);
        if (cut <= from || cut > 0xffffffffULL)
            continue;
        const QString bound = QStringLiteral("%1-0000-0000-0000-000000000000")
                                  .arg(cut, 8, 16, QLatin1Char('0'));
        if (bound > last && (bounds.isEmpty() || bound > bounds.last()))
            bounds.append(bound);
    }
    return bounds;
}

} // namespace

QCoro::Task<QJsonArray> BackendClient::selectAllSplit(Query query, int parts)
{
    checkName(query.table, BackendError::Kind::Database);
    // The first page tells whether the table is large at all; only then is the rest of the key
    // space (random v4 ids, so evenly filled) cut into ranges read side by side.
    Query first = query;
    first.orderColumn.clear();
    first.offset.reset();
    first.orderBy(QStringLiteral("id")).limitTo(pageSize);
    QJsonArray rows = co_await select(first);
    if (rows.size() < pageSize)
        co_return rows;
    const QString last = rows.last().toObject().value(QStringLiteral("id")).toString();
    if (last.isEmpty())
        throw formatError(QByteArrayLiteral("page without readable ids"));
    const std::optional<QStringList> bounds = parts < 2 ? QStringList() : splitBounds(last, parts);
    if (!bounds) {
        // Not the random ids the key space is cut by: the rest in one run of pages.
        const QJsonArray rest = co_await selectKeyRange(query, last, {});
        for (const QJsonValue &row : rest)
            rows.append(row);
        co_return rows;
    }

    std::vector<QCoro::Task<QJsonArray>> ranges;
    QString lower = last;
    bool lowerIncluded = false;
    for (const QString &bound : *bounds) {
        ranges.push_back(selectKeyRange(query, lower, bound, lowerIncluded));
        lower = bound; // an id equal to the bound belongs to the next range
        lowerIncluded = true;
    }
    ranges.push_back(selectKeyRange(query, lower, {}, lowerIncluded));
    for (QCoro::Task<QJsonArray> &range : ranges) {
        const QJsonArray chunk = co_await range;
        for (const QJsonValue &row : chunk)
            rows.append(row);
    }
    co_return rows;
}

QCoro::Task<void> BackendClient::selectAllSplitPages(Query query, PageHandler onPage, int parts)
{
    checkName(query.table, BackendError::Kind::Database);
    Query first = query;
    first.orderColumn.clear();
    first.offset.reset();
    first.orderBy(QStringLiteral("id")).limitTo(pageSize);
    QString last;
    {
        const QJsonArray rows = co_await select(first);
        if (!rows.isEmpty())
            last = rows.last().toObject().value(QStringLiteral("id")).toString();
        onPage(rows);
        if (rows.size() < pageSize)
            co_return;
    }
    if (last.isEmpty())
        throw formatError(QByteArrayLiteral("page without readable ids"));
    const std::optional<QStringList> bounds = parts < 2 ? QStringList() : splitBounds(last, parts);
    if (!bounds || bounds->isEmpty()) {
        co_await selectKeyRangePages(query, last, {}, false, onPage);
        co_return;
    }

    std::vector<QCoro::Task<void>> ranges;
    QString lower = last;
    bool lowerIncluded = false;
    for (const QString &bound : *bounds) {
        ranges.push_back(selectKeyRangePages(query, lower, bound, lowerIncluded, onPage));
        lower = bound;
        lowerIncluded = true;
    }
    ranges.push_back(selectKeyRangePages(query, lower, {}, lowerIncluded, onPage));
    // Every range runs to its end before a failure is passed on: a range left running would
    // hand pages to a caller that has gone.
    std::exception_ptr failure;
    for (QCoro::Task<void> &range : ranges) {
        try {
            co_await range;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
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
