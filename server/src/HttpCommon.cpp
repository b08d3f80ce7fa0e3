#include "HttpCommon.h"

#include "Crypto.h"
#include "HttpGate.h"
#include "JsonDepth.h"

#include <algorithm>
#include <cctype>

namespace ledgora::http {

bool checkApiKey(const httplib::Request &req, httplib::Response &res, const Settings &settings)
{
    std::string key = req.get_header_value("apikey");
    if (key.empty() && req.has_param("apikey"))
        key = req.get_param_value("apikey");
    if (key.empty()) {
        sendJson(res,
                 401,
                 {{"message", "No API key found in request"},
                  {"hint", "No `apikey` request header or url param was found."}});
        return false;
    }
    if (!crypto::equalConstantTime(key, settings.publishableKey)) {
        sendJson(res,
                 401,
                 {{"message", "Invalid API key"},
                  {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
        return false;
    }
    return true;
}

std::optional<std::string> bearerToken(const httplib::Request &req)
{
    if (!req.has_header("Authorization"))
        return std::nullopt;
    std::string value = req.get_header_value("Authorization");
    std::string scheme = value.substr(0, std::min<size_t>(value.size(), 6));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    if (scheme != "bearer")
        return std::string();
    std::string token = value.substr(6);
    const auto first = token.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    token = token.substr(first);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    return token;
}

void sendJson(httplib::Response &res, int status, const nlohmann::json &body)
{
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

void sendRestError(httplib::Response &res,
                   int status,
                   const std::string &code,
                   const std::string &message,
                   const std::string &details,
                   const std::string &hint)
{
    auto orNull = [](const std::string &s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
    };
    res.set_header("Proxy-Status", "PostgREST; error=" + code);
    sendJson(res,
             status,
             {{"code", code}, {"details", orNull(details)}, {"hint", orNull(hint)}, {"message", message}});
}

void sendAuthError(const httplib::Request &req,
                   httplib::Response &res,
                   int status,
                   const std::string &code,
                   const std::string &message,
                   const nlohmann::json &extra)
{
    nlohmann::json body = extra.is_object() ? extra : nlohmann::json::object();
    const std::string version = req.get_header_value("X-Supabase-Api-Version");
    if (!version.empty() && version >= kApiVersion) {
        // Exactly once: a repeated header reaches fetch() as "a, b", which clients cannot parse.
        res.headers.erase("X-Supabase-Api-Version");
        res.set_header("X-Supabase-Api-Version", kApiVersion);
        body["code"] = code;
        body["message"] = message;
    } else {
        res.set_header("x-sb-error-code", code);
        body["code"] = status;
        body["error_code"] = code;
        body["msg"] = message;
        if (status >= 500)
            body["error_id"] = crypto::uuidV4();
    }
    sendJson(res, status, body);
}

std::optional<nlohmann::json> parseJsonBody(const httplib::Request &req, std::string *problem)
{
    const auto first = req.body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return nlohmann::json::object();
    if (!jsonDepthWithin(req.body)) {
        if (problem)
            *problem = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels is not accepted";
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(req.body, nullptr, false);
    if (parsed.is_discarded()) {
        if (problem)
            *problem = "The body is not valid JSON";
        return std::nullopt;
    }
    return parsed;
}

std::string clientAddress(const httplib::Request &req, const Settings &settings)
{
    std::string forwardedFor;
    const auto values = req.headers.equal_range("X-Forwarded-For");
    for (auto it = values.first; it != values.second; ++it)
        forwardedFor += (forwardedFor.empty() ? "" : ",") + it->second;
    return clientAddressOf(req.remote_addr, forwardedFor, settings.trustedProxies);
}

} // namespace ledgora::http
