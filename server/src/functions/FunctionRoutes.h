#pragma once

#include "Config.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace ledgora {

class DbPool;

namespace functions {

// What a server function receives: the verified caller and the request.
struct FunctionRequest
{
    const httplib::Request &http;
    nlohmann::json claims;   // of the caller's access token (role authenticated)
    std::string accessToken; // to act as the caller, e.g. through runAsCaller
    DbPool &pool;
    const Settings &settings;
};

struct FunctionResponse
{
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

using FunctionHandler = std::function<FunctionResponse(const FunctionRequest &)>;

// The caller's session has ended (signed out): a function answers 401.
struct SessionEnded : std::runtime_error
{
    SessionEnded()
        : std::runtime_error("The session of this JWT has ended (signed out)")
    {
    }
};

// Runs `work` in one transaction as the caller (role authenticated, the token's claims set), so
// that row security decides what a function reads and writes, exactly as for REST. Commits
// when `work` returns normally.
void runAsCaller(const FunctionRequest &request, const std::function<void(pqxx::transaction_base &)> &work);

// Server functions by name. A function is added by registering a handler before the server
// starts; /functions/v1/<name> routes to it after the caller's JWT is checked.
class FunctionRegistry
{
public:
    void add(const std::string &name, FunctionHandler handler);
    const FunctionHandler *find(const std::string &name) const;

private:
    std::map<std::string, FunctionHandler> m_handlers;
};

void registerFunctionRoutes(httplib::Server &server,
                            const Settings &settings,
                            DbPool &pool,
                            const FunctionRegistry &registry);

} // namespace functions
} // namespace ledgora
