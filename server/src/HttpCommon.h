#pragma once

#include "Config.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Helpers shared by the auth, REST and functions routes: keys, bearer tokens, bodies, and the
// error shapes each service answers with.
namespace ledgora::http {

inline constexpr const char *kApiVersion = "2024-01-01";
inline constexpr const char *kJson = "application/json; charset=utf-8";

// The gateway's check: every route needs the project's key in `apikey` (header or query).
// On failure the 401 answer is written and false returned.
bool checkApiKey(const httplib::Request &req, httplib::Response &res, const Settings &settings);

// The token after "Bearer " (case-insensitive scheme); nullopt without an Authorization
// header, "" for "Bearer" with nothing after it.
std::optional<std::string> bearerToken(const httplib::Request &req);

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);

// REST (PostgREST) error body: all four keys, null when empty.
void sendRestError(httplib::Response &res,
                   int status,
                   const std::string &code,
                   const std::string &message,
                   const std::string &details = "",
                   const std::string &hint = "");

// Auth error body. Clients that send X-Supabase-Api-Version get {code, message} and the header
// echoed (supabase-js only reads the code when the header comes back); older clients get the
// legacy {code: status, error_code, msg} with x-sb-error-code.
void sendAuthError(const httplib::Request &req,
                   httplib::Response &res,
                   int status,
                   const std::string &code,
                   const std::string &message,
                   const nlohmann::json &extra = nlohmann::json::object());

// Parses the body as JSON whatever the Content-Type. An empty body gives an empty object.
// nullopt when the body is not valid JSON or is nested deeper than kMaxJsonDepth; `problem`
// then says which.
std::optional<nlohmann::json> parseJsonBody(const httplib::Request &req, std::string *problem = nullptr);

// The address a request comes from: the peer, or behind a configured reverse proxy
// (--trusted-proxies) the client that X-Forwarded-For names.
std::string clientAddress(const httplib::Request &req, const Settings &settings);

} // namespace ledgora::http
