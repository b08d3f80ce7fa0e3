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

void StoreFake::refuse(const QString &text, int status, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_refusals.insert(text, ScriptedResponse::json(status, body));
}

void StoreFake::clearRefusals()
{
    std::lock_guard lock(m_mutex);
    m_refusals.clear();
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
        if (target.contains(it.key()))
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
        return ScriptedResponse::empty(204);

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
    QList<QPair<QString, QString>> filters;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("limit"))
            limit = value.toInt();
        else if (key == QLatin1String("offset"))
            offset = value.toInt();
        else if (key == QLatin1String("order"))
            order = value;
        else if (key != QLatin1String("select"))
            filters.append({key, value});
    }
    // Key ranges (gt/gte/lt/lte) compare as numbers when both sides are numbers, else as text.
    auto compare = [](const QJsonValue &cell, const QString &operand) {
        bool numeric = false;
        const double number = operand.toDouble(&numeric);
        if (numeric && cell.isDouble())
            return cell.toDouble() < number ? -1 : (cell.toDouble() > number ? 1 : 0);
        return filterText(cell).compare(operand);
    };

    QJsonArray matching;
    for (const QJsonValue &value : m_tables.value(table)) {
        const QJsonObject row = value.toObject();
        bool keep = true;
        for (const auto &[column, condition] : filters) {
            const QJsonValue cell = row.value(column);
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
                break;
        }
        if (keep)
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
