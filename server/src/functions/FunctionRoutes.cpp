#include "functions/FunctionRoutes.h"

#include "Crypto.h"
#include "DbPool.h"
#include "HttpCommon.h"
#include "Jwt.h"
#include "rest/RequestRole.h"

#include <iostream>

namespace ledgora::functions {

using nlohmann::json;

void FunctionRegistry::add(const std::string &name, FunctionHandler handler)
{
    m_handlers[name] = std::move(handler);
}

const FunctionHandler *FunctionRegistry::find(const std::string &name) const
{
    auto it = m_handlers.find(name);
    return it == m_handlers.end() ? nullptr : &it->second;
}

void runAsCaller(const FunctionRequest &request, const std::function<void(pqxx::transaction_base &)> &work)
{
    rest::RequestRole role;
    role.role = "authenticated";
    role.claims = request.claims;
    role.sessionId = request.claims.value("session_id", "");
    request.pool.withConnection([&](pqxx::connection &conn) {
        pqxx::work tx(conn);
        if (!rest::sessionActive(tx, role))
            throw SessionEnded();
        rest::applyRole(tx, role, request.http);
        work(tx);
        tx.commit();
        return 0;
    });
}

void registerFunctionRoutes(httplib::Server &server,
                            const Settings &settings,
                            DbPool &pool,
                            const FunctionRegistry &registry)
{
    auto handler = [&settings, &pool, &registry](const httplib::Request &req, httplib::Response &res) {
        if (!http::checkApiKey(req, res, settings))
            return;
        // Functions verify the caller's JWT before any code runs, as hosted functions with
        // JWT verification on do.
        const auto bearer = http::bearerToken(req);
        if (!bearer || bearer->empty()) {
            http::sendJson(res, 401, {{"code", 401}, {"message", "Missing authorization header"}});
            return;
        }
        if (crypto::equalConstantTime(*bearer, settings.publishableKey)) {
            http::sendJson(res, 401, {{"code", "UNAUTHORIZED_INVALID_JWT_FORMAT"}, {"message", "Invalid JWT"}});
            return;
        }
        const auto verified = jwt::verify(*bearer, settings.jwtSecret, jwt::nowSeconds());
        if (!verified.ok() || verified.claims.value("role", "") != "authenticated") {
            http::sendJson(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
            return;
        }
        const std::string name = req.matches[1];
        const FunctionHandler *fn = registry.find(name);
        if (!fn) {
            http::sendJson(res,
                           404,
                           {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}, {"error", "Requested function was not found"}});
            return;
        }
        FunctionRequest request{req, verified.claims, *bearer, pool, settings};
        FunctionResponse response;
        try {
            response = (*fn)(request);
        } catch (const SessionEnded &e) {
            response = {401, {{"code", 401}, {"message", e.what()}, {"error", e.what()}}};
        } catch (const std::exception &e) {
            std::cerr << "function " << name << " failed: " << e.what() << "\n";
            response = {500, {{"error", "The function failed; see the server log"}}};
        }
        http::sendJson(res, response.status, response.body);
    };
    const std::string pattern = "/functions/v1/([^/]+)";
    server.Post(pattern, handler);
    server.Get(pattern, handler);
    server.Put(pattern, handler);
    server.Patch(pattern, handler);
    server.Delete(pattern, handler);
}

} // namespace ledgora::functions
