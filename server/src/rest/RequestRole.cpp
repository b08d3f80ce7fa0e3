#include "rest/RequestRole.h"

#include "Crypto.h"
#include "HttpCommon.h"
#include "Jwt.h"

namespace ledgora::rest {

bool resolveRole(const httplib::Request &req, const Settings &settings, RequestRole &role, TokenError &error)
{
    const auto bearer = http::bearerToken(req);
    if (!bearer)
        return true;
    if (crypto::equalConstantTime(*bearer, settings.publishableKey))
        return true;
    const auto verified = jwt::verify(*bearer, settings.jwtSecret, jwt::nowSeconds());
    if (!verified.ok()) {
        const bool timing = verified.problem == jwt::Problem::Expired
                            || verified.problem == jwt::Problem::NotYetValid
                            || verified.problem == jwt::Problem::IssuedInFuture;
        error = {401, timing ? "PGRST303" : "PGRST301", jwt::message(verified)};
        return false;
    }
    const auto &claims = verified.claims;
    std::string claimRole = "anon";
    if (claims.contains("role")) {
        if (!claims["role"].is_string()) {
            error = {401, "PGRST301", "The JWT role claim must be a string"};
            return false;
        }
        claimRole = claims["role"];
    }
    if (claimRole != "anon" && claimRole != "authenticated") {
        error = {401, "42501", "permission denied to set role \"" + claimRole + "\""};
        return false;
    }
    role.role = claimRole;
    role.claims = claims;
    if (claims.contains("session_id") && claims["session_id"].is_string()
        && crypto::isUuid(claims["session_id"].get<std::string>()))
        role.sessionId = claims["session_id"];
    else if (claimRole == "authenticated") {
        error = {401, "PGRST301", "The JWT has no session"};
        return false;
    }
    return true;
}

void applyRole(pqxx::transaction_base &tx, const RequestRole &role, const httplib::Request &req)
{
    tx.exec_params("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                   "set_config('request.method', $3, true), set_config('request.path', $4, true)",
                   role.role,
                   role.claims.dump(),
                   req.method,
                   req.path);
}

bool sessionActive(pqxx::transaction_base &tx, const RequestRole &role)
{
    if (role.sessionId.empty())
        return true;
    auto r = tx.exec_params("select exists (select 1 from ledgora_local.sessions where id = $1::uuid)",
                            role.sessionId);
    return r[0][0].as<bool>();
}

} // namespace ledgora::rest
