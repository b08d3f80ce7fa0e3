#pragma once

#include <nlohmann/json.hpp>
#include <pqxx/except>

#include <string>

namespace ledgora {

// A PostgreSQL error as REST answers it: {code, message, details, hint}.
struct PgError
{
    std::string code; // SQLSTATE
    std::string message;
    std::string details; // empty → null
    std::string hint;    // empty → null

    static PgError from(const pqxx::sql_error &e);
    // HTTP status for the SQLSTATE; `anonymous` decides 401 versus 403 for privilege errors.
    int httpStatus(bool anonymous) const;
    nlohmann::json body() const;
};

} // namespace ledgora
