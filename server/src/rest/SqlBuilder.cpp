#include "rest/SqlBuilder.h"

namespace ledgora::rest {

namespace {

const std::string &checkedColumn(const Table &table, const std::string &name, bool inBody = false)
{
    const Column *c = table.column(name);
    if (!c)
        throw UnknownColumn(table.name, name, inBody);
    return c->name;
}

std::string qualified(const Table &table)
{
    return "public." + quoteIdent(table.name);
}

std::string columnRef(const Table &table, const std::string &name)
{
    return "_t." + quoteIdent(checkedColumn(table, name));
}

const char *opSql(Op op)
{
    switch (op) {
    case Op::Eq: return " = ";
    case Op::Neq: return " <> ";
    case Op::Gt: return " > ";
    case Op::Gte: return " >= ";
    case Op::Lt: return " < ";
    case Op::Lte: return " <= ";
    case Op::Like: return " like ";
    case Op::Ilike: return " ilike ";
    default: return "";
    }
}

// (json array, row count) of the rows of `inner`.
std::string aggregate(const std::string &inner)
{
    return "select coalesce(json_agg(_r), '[]')::text, count(*) from (" + inner + ") as _r";
}

std::string columnList(const Table &table, const std::vector<std::string> &columns)
{
    std::string out;
    for (const auto &c : columns) {
        if (!out.empty())
            out += ", ";
        out += quoteIdent(checkedColumn(table, c, true));
    }
    return out;
}

std::string returningTail(const Table &table, const ParsedQuery &query, std::vector<std::string> &params, long long maxRows)
{
    return ") select coalesce(json_agg(_r), '[]')::text, (select count(*) from _w) from (select "
           + selectListSql(table, query.select, "_w") + " from _w limit " + param(params, std::to_string(maxRows))
           + "::bigint) as _r";
}

} // namespace

std::string param(std::vector<std::string> &params, std::string value)
{
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
}

std::string selectListSql(const Table &table, const std::vector<SelectItem> &items, const char *qualifier)
{
    if (items.empty())
        return std::string(qualifier) + ".*";
    std::string out;
    for (const auto &item : items) {
        if (!out.empty())
            out += ", ";
        if (item.column == "*") {
            out += std::string(qualifier) + ".*";
            continue;
        }
        const std::string &name = checkedColumn(table, item.column);
        out += std::string(qualifier) + "." + quoteIdent(name);
        if (!item.alias.empty())
            out += " as " + quoteIdent(item.alias);
    }
    return out;
}

std::string whereSql(const Table &table, const std::vector<Filter> &filters, std::vector<std::string> &params)
{
    std::string out;
    for (const auto &f : filters) {
        const std::string col = columnRef(table, f.column);
        std::string expr;
        if (f.op == Op::Is) {
            const std::string &v = f.values.front();
            expr = col + (v == "null"       ? " is null"
                          : v == "not_null" ? " is not null"
                          : v == "true"     ? " is true"
                          : v == "false"    ? " is false"
                                            : " is unknown");
        } else if (f.op == Op::In) {
            if (f.values.empty()) {
                expr = "false";
            } else {
                expr = col + " in (";
                for (size_t i = 0; i < f.values.size(); ++i)
                    expr += (i ? ", " : "") + param(params, f.values[i]);
                expr += ")";
            }
        } else {
            expr = col + opSql(f.op) + param(params, f.values.front());
        }
        if (f.negated)
            expr = "not (" + expr + ")";
        out += (out.empty() ? " where " : " and ") + expr;
    }
    return out;
}

std::string orderSql(const Table &table, const std::vector<OrderTerm> &order)
{
    std::string out;
    for (const auto &t : order) {
        out += out.empty() ? " order by " : ", ";
        out += columnRef(table, t.column) + (t.descending ? " desc" : " asc");
        if (t.nullsFirst)
            out += *t.nullsFirst ? " nulls first" : " nulls last";
    }
    return out;
}

Statement buildSelect(const Table &table, const ParsedQuery &query, long long limit, long long offset)
{
    Statement s;
    std::string inner = "select " + selectListSql(table, query.select, "_t") + " from " + qualified(table) + " as _t";
    inner += whereSql(table, query.filters, s.params);
    inner += orderSql(table, query.order);
    inner += " limit " + param(s.params, std::to_string(limit)) + "::bigint";
    if (offset > 0)
        inner += " offset " + param(s.params, std::to_string(offset)) + "::bigint";
    s.sql = aggregate(inner);
    return s;
}

Statement buildCount(const Table &table, const ParsedQuery &query)
{
    Statement s;
    s.sql = "select count(*) from " + qualified(table) + " as _t" + whereSql(table, query.filters, s.params);
    return s;
}

Statement buildInsert(const Table &table,
                      const std::vector<std::string> &columns,
                      const std::string &rowsJson,
                      const ParsedQuery &query,
                      bool returning,
                      long long maxRows)
{
    Statement s;
    const std::string rows = param(s.params, rowsJson);
    std::string insert = "insert into " + qualified(table) + " as _t ";
    if (columns.empty()) {
        insert += "default values";
    } else {
        const std::string list = columnList(table, columns);
        insert += "(" + list + ") select " + list + " from json_populate_recordset(null::" + qualified(table) + ", "
                  + rows + "::json)";
    }
    if (!returning) {
        s.sql = insert;
        return s;
    }
    // Check the projection before building, so that an unknown column is a 400 and not SQL.
    (void)selectListSql(table, query.select, "_w");
    s.sql = "with _w as (" + insert + " returning _t.*" + returningTail(table, query, s.params, maxRows);
    return s;
}

Statement buildUpdate(const Table &table,
                      const std::vector<std::string> &columns,
                      const std::string &rowJson,
                      const ParsedQuery &query,
                      bool returning,
                      long long maxRows)
{
    Statement s;
    const std::string row = param(s.params, rowJson);
    std::string set;
    for (const auto &c : columns) {
        const std::string name = quoteIdent(checkedColumn(table, c, true));
        set += (set.empty() ? "" : ", ") + name + " = _j." + name;
    }
    std::string update = "update " + qualified(table) + " as _t set " + set + " from json_populate_record(null::"
                         + qualified(table) + ", " + row + "::json) as _j" + whereSql(table, query.filters, s.params);
    if (!returning) {
        s.sql = update;
        return s;
    }
    s.sql = "with _w as (" + update + " returning _t.*" + returningTail(table, query, s.params, maxRows);
    return s;
}

Statement buildDelete(const Table &table, const ParsedQuery &query, bool returning, long long maxRows)
{
    Statement s;
    std::string del = "delete from " + qualified(table) + " as _t" + whereSql(table, query.filters, s.params);
    if (!returning) {
        s.sql = del;
        return s;
    }
    s.sql = "with _w as (" + del + " returning _t.*" + returningTail(table, query, s.params, maxRows);
    return s;
}

} // namespace ledgora::rest
