#include "rest/QueryParser.h"

#include <algorithm>
#include <cctype>

namespace ledgora::rest {

namespace {

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return s;
}

// A column name as written in select/order: plain, or wrapped in double quotes.
std::string identifier(const std::string &raw, const char *where)
{
    std::string name = trim(raw);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        throw QueryError(std::string("empty column name in ") + where);
    return name;
}

long long nonNegative(const std::string &name, const std::string &value)
{
    try {
        size_t used = 0;
        const long long v = std::stoll(value, &used);
        if (used == value.size() && v >= 0)
            return v;
    } catch (const std::exception &) {
    }
    throw QueryError("\"" + name + "\" must be a non-negative whole number", "got \"" + value + "\"");
}

// Splits "(a,b,\"c,d\")" into its values: quotes keep commas and parentheses, and a backslash
// escapes the next character inside quotes.
std::vector<std::string> parseList(const std::string &text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        throw QueryError("failed to parse filter: an \"in\" list must be written as (a,b,c)", text);
    const std::string inner = text.substr(1, text.size() - 2);
    std::vector<std::string> values;
    if (trim(inner).empty())
        return values;
    std::string current;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (quoted) {
            if (c == '\\' && i + 1 < inner.size())
                current += inner[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            values.push_back(wasQuoted ? current : trim(current));
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    if (quoted)
        throw QueryError("failed to parse filter: unclosed quote in an \"in\" list", text);
    values.push_back(wasQuoted ? current : trim(current));
    return values;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decodeComponent(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

httplib::Params queryParams(const httplib::Request &req)
{
    httplib::Params params;
    const auto question = req.target.find('?');
    if (question == std::string::npos)
        return params;
    const std::string query = req.target.substr(question + 1);
    size_t start = 0;
    while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            params.emplace(decodeComponent(pair.substr(0, eq)),
                           eq == std::string::npos ? std::string() : decodeComponent(pair.substr(eq + 1)));
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return params;
}

bool isReservedParam(const std::string &name)
{
    return name == "select" || name == "order" || name == "limit" || name == "offset"
           || name == "columns" || name == "on_conflict" || name == "apikey";
}

std::vector<SelectItem> parseSelect(const std::string &text)
{
    std::vector<SelectItem> items;
    std::string current;
    bool quoted = false;
    auto flush = [&] {
        const std::string item = trim(current);
        current.clear();
        if (item.empty())
            throw QueryError("failed to parse select parameter: empty item", text);
        if (item.find('(') != std::string::npos)
            throw QueryError("failed to parse select parameter: embedding related tables is not "
                             "supported by this server",
                             item);
        if (item.find("::") != std::string::npos || item.find("->") != std::string::npos)
            throw QueryError("failed to parse select parameter: casts and JSON paths are not "
                             "supported by this server",
                             item);
        SelectItem s;
        const auto colon = item.find(':');
        if (colon != std::string::npos && item.front() != '"') {
            s.alias = identifier(item.substr(0, colon), "select");
            s.column = identifier(item.substr(colon + 1), "select");
        } else {
            s.column = item == "*" ? "*" : identifier(item, "select");
        }
        // An alias is the one name that is not checked against the catalog: keep it plain.
        if (!s.alias.empty()
            && (s.alias.size() > 63 || s.alias.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                                           != std::string::npos))
            throw QueryError("failed to parse select parameter: an alias may use letters, digits and "
                             "underscores only",
                             item);
        if (s.column == "*" && !s.alias.empty())
            throw QueryError("failed to parse select parameter: \"*\" cannot have an alias", item);
        items.push_back(std::move(s));
    };
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            flush();
        else
            current += c;
    }
    flush();
    return items;
}

Filter parseFilter(const std::string &column, const std::string &expression)
{
    Filter f;
    f.column = column;
    std::string rest = expression;
    if (rest.rfind("not.", 0) == 0) {
        f.negated = true;
        rest = rest.substr(4);
    }
    const auto dot = rest.find('.');
    if (dot == std::string::npos)
        throw QueryError("failed to parse filter (" + expression + ")",
                         "a filter is written as column=operator.value, e.g. id=eq.1");
    const std::string op = rest.substr(0, dot);
    // Everything after the operator is the value, taken literally: no quote removal.
    const std::string value = rest.substr(dot + 1);
    static const std::pair<const char *, Op> ops[] = {{"eq", Op::Eq},
                                                      {"neq", Op::Neq},
                                                      {"gt", Op::Gt},
                                                      {"gte", Op::Gte},
                                                      {"lt", Op::Lt},
                                                      {"lte", Op::Lte},
                                                      {"like", Op::Like},
                                                      {"ilike", Op::Ilike},
                                                      {"is", Op::Is},
                                                      {"in", Op::In}};
    bool known = false;
    for (const auto &[name, kind] : ops)
        if (op == name) {
            f.op = kind;
            known = true;
        }
    if (!known)
        throw QueryError("failed to parse filter (" + expression + ")",
                         "unknown operator \"" + op + "\"");
    if (f.op == Op::In) {
        f.values = parseList(value);
    } else if (f.op == Op::Is) {
        const std::string v = lower(value);
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            throw QueryError("failed to parse filter (" + expression + ")",
                             "\"is\" takes null, not_null, true, false or unknown");
        f.values = {v};
    } else {
        std::string v = value;
        if (f.op == Op::Like || f.op == Op::Ilike)
            std::replace(v.begin(), v.end(), '*', '%');
        f.values = {v};
    }
    return f;
}

std::vector<OrderTerm> parseOrder(const std::string &text)
{
    std::vector<OrderTerm> terms;
    size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string part = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::vector<std::string> pieces;
        size_t p = 0;
        while (true) {
            const auto d = part.find('.', p);
            pieces.push_back(part.substr(p, d == std::string::npos ? std::string::npos : d - p));
            if (d == std::string::npos)
                break;
            p = d + 1;
        }
        OrderTerm t;
        t.column = identifier(pieces[0], "order");
        for (size_t i = 1; i < pieces.size(); ++i) {
            const std::string m = lower(pieces[i]);
            if (m == "asc")
                t.descending = false;
            else if (m == "desc")
                t.descending = true;
            else if (m == "nullsfirst")
                t.nullsFirst = true;
            else if (m == "nullslast")
                t.nullsFirst = false;
            else
                throw QueryError("failed to parse order (" + text + ")",
                                 "unknown modifier \"" + pieces[i] + "\"");
        }
        terms.push_back(std::move(t));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return terms;
}

std::vector<std::string> parseColumnList(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        out.push_back(identifier(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                                 "columns"));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

bool parseRangeHeader(const std::string &header, long long &first, std::optional<long long> &last)
{
    const std::string h = trim(header);
    const auto dash = h.find('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    const std::string start = h.substr(0, dash);
    const std::string end = h.substr(dash + 1);
    auto digits = [](const std::string &s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(start) || (!end.empty() && !digits(end)))
        return false;
    try {
        first = std::stoll(start);
    } catch (const std::exception &) {
        return false;
    }
    last.reset();
    if (!end.empty()) {
        try {
            last = std::stoll(end);
        } catch (const std::out_of_range &) {
            // Past the largest row number: the same as an open end.
        }
    }
    return !last || *last >= first;
}

ParsedQuery parseQuery(const httplib::Params &params, bool allowFilters)
{
    ParsedQuery q;
    for (const auto &[name, value] : params) {
        if (name == "select") {
            q.select = parseSelect(value);
        } else if (name == "order") {
            q.order = parseOrder(value);
        } else if (name == "limit") {
            q.limit = nonNegative("limit", value);
        } else if (name == "offset") {
            q.offset = nonNegative("offset", value);
        } else if (name == "columns") {
            q.columns = parseColumnList(value);
        } else if (name == "on_conflict") {
            throw QueryError("\"on_conflict\" (upsert) is not supported by this server");
        } else if (name == "apikey") {
            continue;
        } else if (name == "or" || name == "and" || name == "not.or" || name == "not.and") {
            throw QueryError("failed to parse logic tree (" + value + ")",
                             "\"or\" and \"and\" filters are not supported by this server");
        } else if (allowFilters) {
            q.filters.push_back(parseFilter(name, value));
        }
    }
    return q;
}

} // namespace ledgora::rest
