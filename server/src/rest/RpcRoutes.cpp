#include "rest/Catalog.h"
#include "rest/QueryParser.h"
#include "rest/RestRoutes.h"
#include "rest/SqlBuilder.h"

#include "HttpCommon.h"

#include <set>

namespace ledgora::rest {

using nlohmann::json;
using http::sendRestError;

namespace {

std::string signature(const std::string &name, const std::vector<std::string> &keys)
{
    std::string out = "public." + name + "(";
    for (size_t i = 0; i < keys.size(); ++i)
        out += (i ? ", " : "") + keys[i];
    return out + ")";
}

// The overload whose parameter names cover the given keys and whose required parameters are
// all given. Sets `ambiguous` when more than one fits.
const Function *chooseFunction(const std::vector<Function> &candidates, const std::set<std::string> &keys, bool &ambiguous)
{
    const Function *chosen = nullptr;
    ambiguous = false;
    for (const auto &f : candidates) {
        bool fits = true;
        for (const auto &key : keys) {
            bool found = false;
            for (const auto &p : f.params)
                found = found || p.name == key;
            fits = fits && found;
        }
        for (const auto &p : f.params)
            fits = fits && (p.hasDefault || keys.count(p.name));
        // Unnamed parameters cannot be matched by name.
        for (const auto &p : f.params)
            fits = fits && (!p.name.empty() || p.hasDefault);
        if (!fits)
            continue;
        if (chosen)
            ambiguous = true;
        chosen = &f;
    }
    return chosen;
}

// `public.fn(a := _a.a, ...)` over `json_to_record($1) as _a(a type, ...)`; the argument types
// are the function's own, from the catalog.
struct Call
{
    std::string expression;
    std::string from; // "" when no arguments are passed
};

Call buildCall(const Function &f, const std::set<std::string> &keys, const std::string &argsParam)
{
    Call call;
    std::string args, record;
    for (const auto &p : f.params) {
        if (!keys.count(p.name))
            continue;
        const std::string name = quoteIdent(p.name);
        args += (args.empty() ? "" : ", ") + name + " := _a." + name;
        record += (record.empty() ? "" : ", ") + name + " " + p.type;
    }
    call.expression = "public." + quoteIdent(f.name) + "(" + args + ")";
    if (!record.empty())
        call.from = " from json_to_record(" + argsParam + "::json) as _a(" + record + ")";
    return call;
}

void handleRpc(const RestContext &context, const httplib::Request &req, httplib::Response &res)
{
    RequestRole role;
    if (!admitRequest(req, res, context.settings, role))
        return;
    Shape shape;
    if (!acceptedShape(req, res, shape))
        return;
    const bool isGet = req.method == "GET" || req.method == "HEAD";
    const std::string name = req.matches[1];

    auto snap = context.catalog.snapshot();
    const std::vector<Function> *candidates = context.catalog.findFunctions(snap, name);

    json args = json::object();
    httplib::Params rest;
    const httplib::Params params = queryParams(req);
    if (isGet) {
        for (const auto &[key, value] : params) {
            bool isArg = false;
            for (const auto &f : candidates ? *candidates : std::vector<Function>{})
                for (const auto &p : f.params)
                    isArg = isArg || (p.name == key && !isReservedParam(key));
            if (isArg)
                args[key] = value;
            else
                rest.emplace(key, value);
        }
    } else {
        std::string problem;
        auto parsed = http::parseJsonBody(req, &problem);
        if (!parsed || !parsed->is_object()) {
            sendRestError(res, 400, "PGRST102", "Empty or invalid json",
                          problem.empty() ? "Send the named arguments as a JSON object" : problem);
            return;
        }
        args = std::move(*parsed);
        rest = params;
    }
    std::set<std::string> keys;
    std::vector<std::string> keyList;
    for (const auto &[key, value] : args.items()) {
        keys.insert(key);
        keyList.push_back(key);
    }

    bool ambiguous = false;
    const Function *fn = candidates ? chooseFunction(*candidates, keys, ambiguous) : nullptr;
    if (!fn && candidates) {
        // A migration may have changed the parameters since the catalog was read.
        snap = context.catalog.reloadIfStale();
        candidates = context.catalog.findFunctions(snap, name);
        fn = candidates ? chooseFunction(*candidates, keys, ambiguous) : nullptr;
    }
    if (!fn) {
        sendRestError(res,
                      404,
                      "PGRST202",
                      "Could not find the function " + signature(name, keyList) + " in the schema cache",
                      "Searched for the function public." + name
                          + " with the given parameter names, but no matches were found in the schema cache.");
        return;
    }
    if (ambiguous) {
        sendRestError(res,
                      300,
                      "PGRST203",
                      "Could not choose the best candidate function between overloads of public." + name,
                      "",
                      "Pass arguments that match exactly one of the overloads");
        return;
    }

    ParsedQuery query;
    try {
        query = parseQuery(rest, fn->returns == ReturnKind::SetOfRows);
    } catch (const QueryError &e) {
        sendRestError(res, 400, "PGRST100", e.what(), e.details);
        return;
    }

    const long long maxRows = context.settings.maxRows;
    Statement s;
    // The arguments travel as one JSON parameter, present only when there are arguments.
    const Call call = buildCall(*fn, keys, keys.empty() ? std::string() : param(s.params, args.dump()));
    try {
        switch (fn->returns) {
        case ReturnKind::Void:
            s.sql = "select " + call.expression + call.from;
            break;
        case ReturnKind::Scalar:
            s.sql = "select to_json(" + call.expression + ")::text" + call.from;
            break;
        case ReturnKind::SetOfScalar:
            s.sql = "select coalesce(json_agg(_r.v), '[]')::text, count(*) from (select " + call.expression
                    + " as v" + call.from + " limit " + param(s.params, std::to_string(maxRows)) + "::bigint) as _r";
            break;
        case ReturnKind::Row:
            s.sql = "select to_json(_t)::text" + (call.from.empty() ? " from " : call.from + ", lateral ")
                    + call.expression + " as _t";
            break;
        case ReturnKind::SetOfRows: {
            const long long limit = query.limit ? std::min(*query.limit, maxRows) : maxRows;
            std::string inner = "select " + selectListSql(fn->result, query.select, "_t")
                                + (call.from.empty() ? " from " : call.from + ", lateral ") + call.expression + " as _t";
            inner += whereSql(fn->result, query.filters, s.params);
            inner += orderSql(fn->result, query.order);
            inner += " limit " + param(s.params, std::to_string(limit)) + "::bigint";
            if (query.offset > 0)
                inner += " offset " + param(s.params, std::to_string(query.offset)) + "::bigint";
            s.sql = "select coalesce(json_agg(_r), '[]')::text, count(*) from (" + inner + ") as _r";
            break;
        }
        }
    } catch (const UnknownColumn &e) {
        sendRestError(res, 400, "42703", e.what());
        return;
    }

    runTransaction(context, req, res, role, isGet || fn->readOnly, [&](pqxx::transaction_base &tx) {
        auto r = tx.exec_params(s.sql, pqxx::prepare::make_dynamic_params(s.params));
        switch (fn->returns) {
        case ReturnKind::Void:
            res.status = 204;
            break;
        case ReturnKind::Scalar:
        case ReturnKind::Row: {
            const std::string value = r.empty() || r[0][0].is_null() ? "null" : r[0][0].as<std::string>();
            res.status = 200;
            res.set_content(value, http::kJson);
            break;
        }
        case ReturnKind::SetOfScalar:
        case ReturnKind::SetOfRows: {
            const long long rows = r[0][1].as<long long>();
            if (shape == Shape::Object && rows != 1) {
                sendSingularError(res, rows);
                return false;
            }
            res.set_header("Content-Range", rows ? "0-" + std::to_string(rows - 1) + "/*" : "*/*");
            sendRows(res, 200, r[0][0].as<std::string>(), shape);
            break;
        }
        }
        return true;
    });
}

} // namespace

void registerRpcRoutes(httplib::Server &server, RestContext context)
{
    const std::string pattern = "/rest/v1/rpc/([^/]+)";
    server.Get(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleRpc(context, req, res);
    });
    server.Post(pattern, [context](const httplib::Request &req, httplib::Response &res) {
        handleRpc(context, req, res);
    });
}

} // namespace ledgora::rest
