#include "PgError.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace ledgora {

namespace {

bool startsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// libpq formats an error as "ERROR:  message\nDETAIL:  ...\nHINT:  ...\nCONTEXT:  ...".
// The statement text (QUERY, LINE) and the context are left out: a caller learns what went
// wrong, not how the server phrased its SQL.
PgError PgError::from(const pqxx::sql_error &e)
{
    PgError err;
    std::istringstream in(e.what());
    std::string line;
    std::string *current = nullptr;
    while (std::getline(in, line)) {
        if (startsWith(line, "ERROR:  ") || startsWith(line, "FATAL:  ")) {
            err.message = line.substr(8);
            if (err.message.size() > 7 && err.message[5] == ':' && err.message[6] == ' '
                && std::all_of(err.message.begin(), err.message.begin() + 5, [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c));
                   })) {
                err.code = err.message.substr(0, 5);
                err.message = err.message.substr(7);
            }
            current = &err.message;
        } else if (startsWith(line, "DETAIL:  ")) {
            err.details = line.substr(9);
            current = &err.details;
        } else if (startsWith(line, "HINT:  ")) {
            err.hint = line.substr(7);
            current = &err.hint;
        } else if (startsWith(line, "CONTEXT:  ") || startsWith(line, "QUERY:  ")
                   || startsWith(line, "LOCATION:  ") || startsWith(line, "SCHEMA NAME:  ")
                   || startsWith(line, "TABLE NAME:  ") || startsWith(line, "COLUMN NAME:  ")
                   || startsWith(line, "DATATYPE NAME:  ") || startsWith(line, "CONSTRAINT NAME:  ")
                   || startsWith(line, "LINE ") || startsWith(line, "STATEMENT:  ")) {
            current = nullptr;
        } else if (current) {
            *current += "\n" + line;
        } else if (err.message.empty()) {
            err.message = line;
            current = &err.message;
        }
    }
    if (err.code.empty())
        err.code = e.sqlstate();
    if (err.code.empty())
        err.code = "XX000";
    return err;
}

int PgError::httpStatus(bool anonymous) const
{
    const std::string &c = code;
    if (c == "23505" || c == "23503")
        return 409;
    if (c == "42501")
        return anonymous ? 401 : 403;
    if (c == "42883" || c == "42P01")
        return 404;
    if (c == "25006")
        return 405;
    if (c == "21000")
        return message.find("requires a WHERE clause") != std::string::npos ? 400 : 500;
    if (c == "22023" && message.find("role") != std::string::npos
        && message.find("does not exist") != std::string::npos)
        return 401;
    if (startsWith(c, "PT") && c.size() == 5) {
        const int status = std::atoi(c.c_str() + 2);
        if (status >= 100 && status <= 599)
            return status;
    }
    if (c == "P0001")
        return 400;
    if (startsWith(c, "P0"))
        return 500;
    if (startsWith(c, "08") || startsWith(c, "53") || c == "57P01")
        return 503;
    if (c == "57014")
        return 500;
    if (startsWith(c, "40") || c == "42P17" || startsWith(c, "XX") || startsWith(c, "58"))
        return 500;
    return 400;
}

nlohmann::json PgError::body() const
{
    auto orNull = [](const std::string &s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
    };
    return {{"code", code}, {"details", orNull(details)}, {"hint", orNull(hint)}, {"message", message}};
}

} // namespace ledgora
