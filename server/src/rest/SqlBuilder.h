#pragma once

#include "rest/Catalog.h"
#include "rest/QueryParser.h"

#include <stdexcept>
#include <string>
#include <vector>

// Builds the SQL of a REST request. Table and column names come from the catalog (quoted), every
// value is a bound parameter; request text never becomes SQL.
namespace ledgora::rest {

// A name the catalog does not know.
struct UnknownColumn : std::runtime_error
{
    UnknownColumn(std::string table, std::string column, bool inBody)
        : std::runtime_error("column " + table + "." + column + " does not exist")
        , table(std::move(table))
        , column(std::move(column))
        , inBody(inBody)
    {
    }
    std::string table;
    std::string column;
    bool inBody; // named by a JSON body key or ?columns=, not by the query string
};

struct Statement
{
    std::string sql;
    std::vector<std::string> params;
};

// The result columns of every statement that answers rows: (json array text, row count).
Statement buildSelect(const Table &table, const ParsedQuery &query, long long limit, long long offset);
Statement buildCount(const Table &table, const ParsedQuery &query);

// `rowsJson` is a JSON array of objects; `columns` the keys to write (checked here).
// With `returning`, the statement answers (json array, affected count) limited to maxRows rows
// of output; without it, nothing (use affected_rows()).
Statement buildInsert(const Table &table,
                      const std::vector<std::string> &columns,
                      const std::string &rowsJson,
                      const ParsedQuery &query,
                      bool returning,
                      long long maxRows);
Statement buildUpdate(const Table &table,
                      const std::vector<std::string> &columns,
                      const std::string &rowJson,
                      const ParsedQuery &query,
                      bool returning,
                      long long maxRows);
Statement buildDelete(const Table &table, const ParsedQuery &query, bool returning, long long maxRows);

// Shared with RPC on set-returning functions: `<source> as _t` filtered, ordered and limited.
std::string whereSql(const Table &table, const std::vector<Filter> &filters, std::vector<std::string> &params);
std::string orderSql(const Table &table, const std::vector<OrderTerm> &order);
std::string selectListSql(const Table &table, const std::vector<SelectItem> &items, const char *qualifier);

std::string param(std::vector<std::string> &params, std::string value);

} // namespace ledgora::rest
