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
    // A role's own settings take effect at log-in, not on `set role`. Like the hosted API, the
    // request role's time-outs (anon 3 s, authenticated 8 s) are applied to the transaction.
    tx.exec_params("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                   "set_config('request.method', $3, true), set_config('request.path', $4, true), "
                   "(select count(pg_catalog.set_config(s.name, s.value, true)) from ("
                   "   select pg_catalog.split_part(c, '=', 1) as name,"
                   "          pg_catalog.substr(c, pg_catalog.strpos(c, '=') + 1) as value"
                   "   from pg_catalog.pg_db_role_setting d cross join lateral pg_catalog.unnest(d.setconfig) as c"
                   "   where d.setrole = pg_catalog.to_regrole($1)::oid"
                   "     and d.setdatabase in (0, (select b.oid from pg_catalog.pg_database b"
                   "                               where b.datname = pg_catalog.current_database()))"
                   "   order by d.setdatabase) s"
                   " where s.name in ('statement_timeout', 'lock_timeout', 'idle_in_transaction_session_timeout'))",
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
