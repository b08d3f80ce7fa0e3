#include "rest/RestRoutes.h"

#include "DbPool.h"
#include "HttpCommon.h"
#include "HttpGate.h"
#include "rest/Catalog.h"
#include "rest/QueryParser.h"
#include "rest/SqlBuilder.h"

#include <iostream>
#include <limits>

namespace ledgora::rest {

using nlohmann::json;
using http::sendRestError;

namespace {

constexpr const char *kObjectType = "application/vnd.pgrst.object+json";

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string contentRange(long long first, long long rows, const std::string &total)
{
    if (rows <= 0)
        return "*/" + total;
    return std::to_string(first) + "-" + std::to_string(first + rows - 1) + "/" + total;
}

// Runs `build` and, when it names a column the cached catalog lacks, reloads the catalog once
// (a migration may have added it) before answering 400.
template<typename Build>
bool buildStatement(const RestContext &context,
                    httplib::Response &res,
                    const std::string &tableName,
                    Build build)
{
    for (int attempt = 0;; ++attempt) {
        auto snap = context.catalog.snapshot();
        const Table *table = context.catalog.findTable(snap, tableName);
        if (!table) {
            sendRestError(res,
                          404,
                          "PGRST205",
                          "Could not find the table 'public." + tableName + "' in the schema cache");
            return false;
        }
        try {
            build(*table);
            return true;
        } catch (const UnknownColumn &e) {
            if (attempt == 0) {
                context.catalog.reloadIfStale();
                continue;
            }
            if (e.inBody)
                sendRestError(res,
                              400,
                              "PGRST204",
                              "Could not find the '" + e.column + "' column of '" + e.table
                                  + "' in the schema cache");
            else
                sendRestError(res, 400, "42703", e.what());
            return false;
        }
    }
}

// Without ?columns= the rows of an insert must all have the same keys, as a hosted project
// requires; with it, a row that lacks a listed key writes null there.
bool sameKeys(const json &rows)
{
    for (const auto &row : rows) {
        if (row.size() != rows.front().size())
            return false;
        for (const auto &[key, value] : row.items())
            if (!rows.front().contains(key))
                return false;
    }
    return true;
}

// Columns written by an insert: ?columns= when given, else the rows' keys in order of first
// appearance.
std::vector<std::string> insertColumns(const ParsedQuery &query, const json &rows)
{
    if (!query.columns.empty())
        return query.columns;
    std::vector<std::string> columns;
    for (const auto &row : rows)
        for (const auto &[key, value] : row.items())
            if (std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
    return columns;
}

} // namespace

void handleTableRead(const RestContext &context,
                     const httplib::Request &req,
                     httplib::Response &res,
                     const std::string &tableName)
{
    RequestRole role;
    if (!admitRequest(req, res, context.settings, role))
        return;
    Shape shape;
    if (!acceptedShape(req, res, shape))
        return;
    const Prefer prefer = parsePrefer(req);
    const httplib::Params params = queryParams(req);
    ParsedQuery query;
    try {
        query = parseQuery(params);
    } catch (const QueryError &e) {
        sendRestError(res, 400, "PGRST100", e.what(), e.details);
        return;
    }
    long long offset = query.offset;
    std::optional<long long> limit = query.limit;
    // The client's Range header, passed on by the HTTP front under another name: a row range
    // ("0-9", "10-"). Anything else, byte ranges included, is ignored.
    if (req.has_header(kRowRangeHeader)) {
        long long first = 0;
        std::optional<long long> last;
        if (parseRangeHeader(req.get_header_value(kRowRangeHeader), first, last)) {
            if (!params.count("offset"))
                offset = first;
            if (last && !limit)
                limit = *last - first < std::numeric_limits<long long>::max() ? *last - first + 1
                                                                               : std::numeric_limits<long long>::max();
        }
    }
    const long long maxRows = context.settings.maxRows;
    const long long effectiveLimit = limit ? std::min(*limit, maxRows) : maxRows;

    Statement select, count;
    if (!buildStatement(context, res, tableName, [&](const Table &table) {
            select = buildSelect(table, query, effectiveLimit, offset);
            if (prefer.countExact)
                count = buildCount(table, query);
        }))
        return;

    runTransaction(context, req, res, role, true, [&](pqxx::transaction_base &tx) {
        auto r = tx.exec_params(select.sql, pqxx::prepare::make_dynamic_params(select.params));
        const std::string rowsJson = r[0][0].as<std::string>();
        const long long rows = r[0][1].as<long long>();
        std::string total = "*";
        long long totalRows = -1;
        if (prefer.countExact) {
            auto c = tx.exec_params(count.sql, pqxx::prepare::make_dynamic_params(count.params));
            totalRows = c[0][0].as<long long>();
            total = std::to_string(totalRows);
        }
        if (shape == Shape::Object && rows != 1) {
            sendSingularError(res, rows);
            return false;
        }
        if (totalRows >= 0 && offset > 0 && offset >= totalRows) {
            res.set_header("Content-Range", "*/" + total);
            sendRestError(res,
                          416,
                          "PGRST103",
                          "Requested range not satisfiable",
                          "An offset of " + std::to_string(offset) + " was requested, but there are only "
                              + std::to_string(totalRows) + " rows.");
            return false;
        }
        res.set_header("Content-Range", contentRange(offset, rows, total));
        if (!prefer.applied.empty())
            res.set_header("Preference-Applied", prefer.applied);
        const bool partial = totalRows >= 0 && (offset > 0 || offset + rows < totalRows);
        sendRows(res, partial ? 206 : 200, rowsJson, shape);
        return true;
    });
}

namespace {

enum class WriteKind { Insert, Update, Delete };

void handleWrite(const RestContext &context,
                 const httplib::Request &req,
                 httplib::Response &res,
                 WriteKind kind)
{
    RequestRole role;
    if (!admitRequest(req, res, context.settings, role))
        return;
    Shape shape;
    if (!acceptedShape(req, res, shape))
        return;
    const Prefer prefer = parsePrefer(req);
    const bool returning = prefer.returnMode == "representation";
    const std::string tableName = req.matches[1];
    ParsedQuery query;
    try {
        query = parseQuery(queryParams(req));
    } catch (const QueryError &e) {
        sendRestError(res, 400, "PGRST100", e.what(), e.details);
        return;
    }
    if (kind != WriteKind::Insert && query.filters.empty()) {
        // Hosted projects refuse unfiltered updates and deletes (safeupdate): one forgotten
        // filter must not change every row of a table.
        sendRestError(res,
                      400,
                      "21000",
                      std::string(kind == WriteKind::Update ? "UPDATE" : "DELETE") + " requires a WHERE clause");
        return;
    }
    json body;
    if (kind != WriteKind::Delete) {
        std::string problem;
        auto parsed = http::parseJsonBody(req, &problem);
        bool ok = parsed.has_value();
        if (ok && kind == WriteKind::Insert) {
            if (parsed->is_object())
                parsed = json::array({*parsed});
            ok = parsed->is_array() && !parsed->empty();
            for (const auto &row : ok ? *parsed : json::array())
                ok = ok && row.is_object();
        } else if (ok) {
            ok = parsed->is_object();
        }
        if (!ok) {
            sendRestError(res,
                          400,
                          "PGRST102",
                          "Empty or invalid json",
                          !problem.empty() ? problem
                          : kind == WriteKind::Insert ? "Send a JSON object or a non-empty array of objects"
                                                      : "Send a JSON object of the columns to change");
            return;
        }
        body = std::move(*parsed);
    }
    if (kind == WriteKind::Insert && query.columns.empty() && !sameKeys(body)) {
        sendRestError(res, 400, "PGRST102", "All object keys must match");
        return;
    }
    std::vector<std::string> columns;
    if (kind == WriteKind::Insert)
        columns = insertColumns(query, body);
    else if (kind == WriteKind::Update)
        for (const auto &[key, value] : body.items())
            columns.push_back(key);

    if (kind == WriteKind::Insert && columns.empty() && body.size() > 1) {
        sendRestError(res, 400, "PGRST102", "Empty or invalid json", "Rows without columns can only be inserted one at a time");
        return;
    }
    if (kind == WriteKind::Update && columns.empty()) {
        res.set_header("Content-Range", "*/*");
        if (returning)
            sendRows(res, 200, "[]", Shape::Array);
        else
            res.status = 204;
        return;
    }

    const long long maxRows = context.settings.maxRows;
    Statement statement;
    if (!buildStatement(context, res, tableName, [&](const Table &table) {
            if (kind == WriteKind::Insert)
                statement = buildInsert(table, columns, body.dump(), query, returning, maxRows);
            else if (kind == WriteKind::Update)
                statement = buildUpdate(table, columns, body.dump(), query, returning, maxRows);
            else
                statement = buildDelete(table, query, returning, maxRows);
        }))
        return;

    runTransaction(context, req, res, role, false, [&](pqxx::transaction_base &tx) {
        auto r = tx.exec_params(statement.sql, pqxx::prepare::make_dynamic_params(statement.params));
        long long affected = 0;
        std::string rowsJson;
        if (returning) {
            rowsJson = r[0][0].as<std::string>();
            affected = r[0][1].as<long long>();
        } else {
            affected = r.affected_rows();
        }
        if (shape == Shape::Object && affected != 1) {
            sendSingularError(res, affected);
            return false; // the write is undone, as on a hosted project
        }
        // With Prefer: count=exact the total is the number of rows written, so that a client can
        // tell a write that row security quietly refused (0) from one that happened.
        const std::string total = prefer.countExact ? std::to_string(affected) : "*";
        if (kind == WriteKind::Update || prefer.countExact)
            res.set_header("Content-Range", contentRange(0, affected, total));
        else
            res.set_header("Content-Range", "*/*");
        if (!prefer.applied.empty())
            res.set_header("Preference-Applied", prefer.applied);
        const int okStatus = kind == WriteKind::Insert ? 201 : (returning ? 200 : 204);
        if (returning)
            sendRows(res, okStatus, rowsJson, shape);
        else
            res.status = okStatus;
        return true;
    });
}

} // namespace

Prefer parsePrefer(const httplib::Request &req)
{
    Prefer prefer;
    std::vector<std::string> applied;
    const auto headers = req.headers.equal_range("Prefer");
    for (auto it = headers.first; it != headers.second; ++it) {
        std::string value = it->second;
        size_t start = 0;
        while (start <= value.size()) {
            const auto comma = value.find(',', start);
            std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            item.erase(0, item.find_first_not_of(" \t"));
            item.erase(item.find_last_not_of(" \t") + 1);
            if (item == "return=minimal" || item == "return=representation" || item == "return=headers-only") {
                prefer.returnMode = item.substr(7);
                applied.push_back(item);
            } else if (item == "count=exact" || item == "count=planned" || item == "count=estimated") {
                // Planned and estimated counts are answered exactly: the tables are small.
                prefer.countExact = true;
                applied.push_back(item);
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    for (const auto &a : applied)
        prefer.applied += (prefer.applied.empty() ? "" : ", ") + a;
    return prefer;
}

bool admitRequest(const httplib::Request &req, httplib::Response &res, const Settings &settings, RequestRole &role)
{
    if (!http::checkApiKey(req, res, settings))
        return false;
    const bool reading = req.method == "GET" || req.method == "HEAD";
    const std::string profile = req.get_header_value(reading ? "Accept-Profile" : "Content-Profile");
    if (!profile.empty() && profile != "public") {
        sendRestError(res,
                      406,
                      "PGRST106",
                      "The schema must be one of the following: public",
                      "",
                      "Only the public schema is exposed");
        return false;
    }
    TokenError error;
    if (!resolveRole(req, settings, role, error)) {
        res.set_header("WWW-Authenticate",
                       "Bearer error=\"invalid_token\", error_description=\"" + error.message + "\"");
        sendRestError(res, error.status, error.code, error.message);
        return false;
    }
    return true;
}

bool acceptedShape(const httplib::Request &req, httplib::Response &res, Shape &shape)
{
    const std::string accept = lower(req.get_header_value("Accept"));
    shape = Shape::Array;
    if (accept.find(kObjectType) != std::string::npos) {
        shape = Shape::Object;
        return true;
    }
    if (accept.empty() || accept.find("application/json") != std::string::npos
        || accept.find("*/*") != std::string::npos || accept.find("application/*") != std::string::npos)
        return true;
    sendRestError(res, 406, "PGRST107", "None of these media types are available: " + req.get_header_value("Accept"));
    return false;
}

void sendPgError(httplib::Response &res, const PgError &error, bool anonymous)
{
    const int status = error.httpStatus(anonymous);
    if (status == 401)
        res.set_header("WWW-Authenticate", "Bearer");
    res.set_header("Proxy-Status", "PostgREST; error=" + error.code);
    http::sendJson(res, status, error.body());
}

void sendSingularError(httplib::Response &res, long long rows)
{
    sendRestError(res,
                  406,
                  "PGRST116",
                  "Cannot coerce the result to a single JSON object",
                  "The result contains " + std::to_string(rows) + " rows");
}

void sendRows(httplib::Response &res, int status, const std::string &arrayJson, Shape shape)
{
    res.status = status;
    if (shape == Shape::Object) {
        // json_agg of exactly one row: "[" + the object + "]".
        res.set_content(arrayJson.substr(1, arrayJson.size() - 2),
                        std::string(kObjectType) + "; charset=utf-8");
        return;
    }
    res.set_content(arrayJson, http::kJson);
}

void runTransaction(const RestContext &context,
                    const httplib::Request &req,
                    httplib::Response &res,
                    const RequestRole &role,
                    bool readOnly,
                    const std::function<bool(pqxx::transaction_base &)> &body)
{
    try {
        context.pool.withConnection([&](pqxx::connection &conn) {
            auto run = [&](pqxx::transaction_base &tx) {
                if (!readOnly && !sessionActive(tx, role)) {
                    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
                    sendRestError(res, 401, "PGRST301", "The session of this JWT has ended (signed out)");
                    return false;
                }
                applyRole(tx, role, req);
                return body(tx);
            };
            if (readOnly) {
                pqxx::read_transaction tx(conn);
                if (run(tx))
                    tx.commit();
            } else {
                pqxx::work tx(conn);
                if (run(tx))
                    tx.commit();
            }
            return 0;
        });
    } catch (const pqxx::sql_error &e) {
        res.headers.erase("Content-Range");
        sendPgError(res, PgError::from(e), role.anonymous());
    } catch (const pqxx::broken_connection &) {
        res.headers.erase("Content-Range");
        sendRestError(res, 503, "PGRST001", "Database client error. Retrying the connection.");
    } catch (const PoolTimeout &e) {
        sendRestError(res, 504, "PGRST003", e.what());
    }
}

void registerRestRoutes(httplib::Server &server, RestContext context)
{
    const std::string pattern = "/rest/v1/([^/]+)";
    server.Get(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleTableRead(context, req, res, req.matches[1]);
    });
    server.Post(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleWrite(context, req, res, WriteKind::Insert);
    });
    server.Patch(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleWrite(context, req, res, WriteKind::Update);
    });
    server.Delete(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleWrite(context, req, res, WriteKind::Delete);
    });
}

} // namespace ledgora::rest
