#include "StoreFake.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace {

QString filterText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return value.toString();
    default:
        return QString();
    }
}

// in.("a","b") to its items.
QStringList listItems(QString list)
{
    list = list.mid(1, list.size() - 2);
    QStringList items;
    QString current;
    bool quoted = false;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (c == u'\\' && i + 1 < list.size()) {
            current += list.at(++i);
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!list.isEmpty())
        items.append(current);
    return items;
}

using Filters = QList<QPair<QString, QString>>;

// Whether a row passes the query's filters (eq, is.null, in, gt, gte, lt, lte), as the real
// service decides it.
bool rowMatches(const QJsonObject &row, const Filters &filters)
{
    // Key ranges compare as numbers when both sides are numbers, else as text.
    auto compare = [](const QJsonValue &cell, const QString &operand) {
        bool numeric = false;
        const double number = operand.toDouble(&numeric);
        if (numeric && cell.isDouble())
            return cell.toDouble() < number ? -1 : (cell.toDouble() > number ? 1 : 0);
        return filterText(cell).compare(operand);
    };
    for (const auto &[column, condition] : filters) {
        const QJsonValue cell = row.value(column);
        bool keep = true;
        if (condition == QLatin1String("is.null"))
            keep = cell.isNull() || cell.isUndefined();
        else if (condition.startsWith(QLatin1String("eq.")))
            keep = !cell.isNull() && !cell.isUndefined() && filterText(cell) == condition.mid(3);
        else if (condition.startsWith(QLatin1String("in.")))
            keep = listItems(condition.mid(3)).contains(filterText(cell));
        else if (condition.startsWith(QLatin1String("gte.")))
            keep = !cell.isUndefined() && compare(cell, condition.mid(4)) >= 0;
        else if (condition.startsWith(QLatin1String("gt.")))
            keep = !cell.isUndefined() && compare(cell, condition.mid(3)) > 0;
        else if (condition.startsWith(QLatin1String("lte.")))
            keep = !cell.isUndefined() && compare(cell, condition.mid(4)) <= 0;
        else if (condition.startsWith(QLatin1String("lt.")))
            keep = !cell.isUndefined() && compare(cell, condition.mid(3)) < 0;
        if (!keep)
            return false;
    }
    return true;
}

// The filters of a query, without its select, order, limit and offset.
Filters filtersOf(const QUrlQuery &query)
{
    static const QStringList notFilters{QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                        QStringLiteral("offset"), QStringLiteral("on_conflict")};
    Filters filters;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!notFilters.contains(key))
            filters.append({key, value});
    }
    return filters;
}

ScriptedResponse jsonRows(int status, const QJsonArray &rows)
{
    return ScriptedResponse::json(status, QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

} // namespace

StoreFake::StoreFake()
{
    m_backend.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

void StoreFake::setUser(const QString &id, const QString &email)
{
    std::lock_guard lock(m_mutex);
    m_userId = id;
    m_email = email;
}

void StoreFake::setTable(const QString &table, QJsonArray rows)
{
    std::lock_guard lock(m_mutex);
    m_tables.insert(table, std::move(rows));
}

void StoreFake::setTables(const QMap<QString, QJsonArray> &tables)
{
    std::lock_guard lock(m_mutex);
    m_tables = tables;
}

void StoreFake::setSlowTable(const QString &table, int delayMs)
{
    std::lock_guard lock(m_mutex);
    if (delayMs > 0)
        m_slow.insert(table, delayMs);
    else
        m_slow.remove(table);
}

void StoreFake::refuse(const QString &text, int status, const QByteArray &body, const QString &method)
{
    std::lock_guard lock(m_mutex);
    m_refusals.insert(text, ScriptedResponse::json(status, body));
    m_refusalMethods.insert(text, method);
}

void StoreFake::setRpcReply(const QString &procedure, const ScriptedResponse &reply)
{
    std::lock_guard lock(m_mutex);
    m_rpcReplies.insert(procedure, reply);
}

void StoreFake::clearRefusals()
{
    std::lock_guard lock(m_mutex);
    m_refusals.clear();
    m_refusalMethods.clear();
}

QJsonArray StoreFake::table(const QString &table) const
{
    std::lock_guard lock(m_mutex);
    return m_tables.value(table);
}

QStringList StoreFake::requestsTo(const QString &pathEnd) const
{
    QStringList seen;
    for (const RecordedRequest &request : m_backend.requests()) {
        if (request.path.endsWith(pathEnd))
            seen.append(request.path + QLatin1Char('?') + request.query);
    }
    return seen;
}

ScriptedResponse StoreFake::answer(const RecordedRequest &request)
{
    std::lock_guard lock(m_mutex);
    const QString target =
        request.path + QLatin1Char('?') + QUrlQuery(request.query).toString(QUrl::FullyDecoded);
    for (auto it = m_refusals.cbegin(); it != m_refusals.cend(); ++it) {
        const QString method = m_refusalMethods.value(it.key());
        if (target.contains(it.key()) && (method.isEmpty() || method == request.method))
            return it.value();
    }

    if (request.path == QLatin1String("/auth/v1/token")) {
        const QJsonObject body{
            {"access_token", "access-token-for-tests"},
            {"refresh_token", "refresh-token-for-tests"},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
            {"user", QJsonObject{{"id", m_userId}, {"email", m_email}}},
        };
        return ScriptedResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    if (request.path == QLatin1String("/auth/v1/logout"))
        return ScriptedResponse::empty(204);
    if (request.path.startsWith(QLatin1String("/rest/v1/rpc/")))
        return m_rpcReplies.value(request.path.mid(QStringLiteral("/rest/v1/rpc/").size()), ScriptedResponse::empty(204));

    const QString prefix = QStringLiteral("/rest/v1/");
    if (request.method == QLatin1String("POST") && request.path.startsWith(prefix)) {
        const QString table = request.path.mid(prefix.size());
        const QJsonValue sent = request.json();
        QJsonArray &rows = m_tables[table];
        if (sent.isArray()) {
            for (const QJsonValue &row : sent.toArray())
                rows.append(row);
        } else if (sent.isObject()) {
            rows.append(sent);
        }
        ScriptedResponse response = ScriptedResponse::empty(201);
        response.delayMs = m_slow.value(table, 0);
        return response;
    }
    // An update or a delete changes the rows its filters match and answers them, as the client
    // asks (return=representation); a row the filters miss, as row security hides it, makes an
    // empty answer and no error.
    if ((request.method == QLatin1String("PATCH") || request.method == QLatin1String("DELETE"))
        && request.path.startsWith(prefix)) {
        const QString table = request.path.mid(prefix.size());
        const Filters filters = filtersOf(QUrlQuery(request.query));
        const QJsonObject values = request.json().toObject();
        QJsonArray &rows = m_tables[table];
        QJsonArray changed;
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            QJsonObject row = rows.at(i).toObject();
            if (!rowMatches(row, filters))
                continue;
            if (request.method == QLatin1String("DELETE")) {
                rows.removeAt(i);
            } else {
                for (auto it = values.begin(); it != values.end(); ++it)
                    row.insert(it.key(), it.value());
                rows.replace(i, row);
            }
            changed.prepend(row);
        }
        ScriptedResponse response = jsonRows(200, changed);
        response.delayMs = m_slow.value(table, 0);
        return response;
    }
    if (request.method == QLatin1String("GET") && request.path.startsWith(prefix)) {
        const QString table = request.path.mid(prefix.size());
        ScriptedResponse response = ScriptedResponse::json(
            200, QJsonDocument(readTable(table, request.query)).toJson(QJsonDocument::Compact));
        response.delayMs = m_slow.value(table, 0);
        return response;
    }
    return ScriptedResponse::json(404, R"({"message":"not scripted"})");
}

QJsonArray StoreFake::readTable(const QString &table, const QString &rawQuery) const
{
    const QUrlQuery query(rawQuery);
    int limit = -1;
    int offset = 0;
    QString order;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("limit"))
            limit = value.toInt();
        else if (key == QLatin1String("offset"))
            offset = value.toInt();
        else if (key == QLatin1String("order"))
            order = value;
    }
    const Filters filters = filtersOf(query);

    QJsonArray matching;
    for (const QJsonValue &value : m_tables.value(table)) {
        const QJsonObject row = value.toObject();
        if (rowMatches(row, filters))
            matching.append(row);
    }
    if (order.startsWith(QLatin1String("id.asc"))) {
        QList<QJsonValue> sorted(matching.begin(), matching.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonValue &a, const QJsonValue &b) {
            return filterText(a.toObject().value(QStringLiteral("id")))
                   < filterText(b.toObject().value(QStringLiteral("id")));
        });
        matching = QJsonArray();
        for (const QJsonValue &row : sorted)
            matching.append(row);
    }
    QJsonArray page;
    for (int i = offset; i < matching.size() && (limit < 0 || page.size() < limit); ++i)
        page.append(matching.at(i));
    return page;
}
