#pragma once

#include "Config.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <string>

namespace ledgora::rest {

// Who a REST or functions request runs as: the database role and the JWT claims that row
// security reads through auth.uid() and auth.jwt().
struct RequestRole
{
    std::string role = "anon";
    nlohmann::json claims = {{"role", "anon"}};
    std::string sessionId; // of a user token; empty for anon

    bool anonymous() const { return role == "anon"; }
};

// A refused token: status 401 with a PostgREST code and message.
struct TokenError
{
    int status;
    std::string code;
    std::string message;
};

// No bearer, or a bearer equal to the publishable key, is anon. Anything else must be a valid
// JWT of this server whose role is one that requests may take (anon, authenticated).
// Returns false and fills `error` when the token is refused.
bool resolveRole(const httplib::Request &req, const Settings &settings, RequestRole &role, TokenError &error);

// Starts the request's transaction state: role, claims, method and path, all as parameters.
void applyRole(pqxx::transaction_base &tx, const RequestRole &role, const httplib::Request &req);

// False when a user token's session has ended (signed out, password changed elsewhere).
bool sessionActive(pqxx::transaction_base &tx, const RequestRole &role);

} // namespace ledgora::rest
