#pragma once

#include <httplib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The REST query-string grammar, parsed into plain values. Nothing here builds SQL: names are
// checked against the catalog and values bound as parameters by SqlBuilder.
namespace ledgora::rest {

// A malformed query string: answered as 400 PGRST100.
struct QueryError : std::runtime_error
{
    QueryError(const std::string &message, std::string details = "")
        : std::runtime_error(message)
        , details(std::move(details))
    {
    }
    std::string details;
};

enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Is, In };

struct Filter
{
    std::string column;
    bool negated = false;
    Op op = Op::Eq;
    std::vector<std::string> values; // one value, or the list of `in`
};

struct OrderTerm
{
    std::string column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

struct SelectItem
{
    std::string column; // "*" for all columns
    std::string alias;  // empty: the column's own name
};

struct ParsedQuery
{
    std::vector<SelectItem> select; // empty: all columns
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    long long offset = 0;
    std::vector<std::string> columns; // ?columns= of a bulk insert
};

// Parses every query parameter of a table request. `forRpc` leaves unknown parameters to the
// caller (a GET on a function passes its arguments in the query string).
ParsedQuery parseQuery(const httplib::Params &params, bool allowFilters = true);

std::vector<SelectItem> parseSelect(const std::string &text);
Filter parseFilter(const std::string &column, const std::string &expression);
std::vector<OrderTerm> parseOrder(const std::string &text);
// "a,b" or "\"a\",\"b\"" as sent by clients for ?columns=.
std::vector<std::string> parseColumnList(const std::string &text);

// The Range header ("0-9", "10-"): first row and optional last row.
bool parseRangeHeader(const std::string &header, long long &first, std::optional<long long> &last);

// The query string of the request target, split at the first "=" of each pair and
// percent-decoded with "+" meaning a space, as hosted REST reads it.
httplib::Params queryParams(const httplib::Request &req);

// True for the query parameters that are not filters.
bool isReservedParam(const std::string &name);

} // namespace ledgora::rest
