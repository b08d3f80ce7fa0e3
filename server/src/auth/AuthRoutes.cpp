#include "auth/AuthRoutes.h"

#include "HttpCommon.h"
#include "RateLimiter.h"
#include "auth/AuthService.h"

#include <functional>
#include <iostream>

namespace ledgora::auth {

using nlohmann::json;

namespace {

using Handler = std::function<void(const httplib::Request &, httplib::Response &, const json &body)>;

enum class Limit { None, SignIn, SignUp, Verify, Recover, Resend, Refresh };

const char *limitName(Limit limit)
{
    switch (limit) {
    case Limit::SignIn: return "signin";
    case Limit::SignUp: return "signup";
    case Limit::Verify: return "verify";
    case Limit::Recover: return "recover";
    case Limit::Resend: return "resend";
    case Limit::Refresh: return "refresh";
    case Limit::None: break;
    }
    return "";
}

// Wraps a route: key check, per-address and per-account limits, JSON body, and the translation
// of refusals into the auth error shapes.
httplib::Server::Handler wrap(const Settings &settings,
                              AuthLimiters limiters,
                              Limit limit,
                              bool parseBody,
                              Handler handler)
{
    return [&settings, limiters, limit, parseBody, handler](const httplib::Request &req,
                                                           httplib::Response &res) {
        if (!http::checkApiKey(req, res, settings))
            return;
        if (!req.get_header_value("X-Supabase-Api-Version").empty())
            res.set_header("X-Supabase-Api-Version", http::kApiVersion);
        const std::string address = http::clientAddress(req, settings);
        const std::string action = limitName(limit);
        auto limited = [&] {
            http::sendAuthError(req, res, 429, "over_request_rate_limit", "Request rate limit reached");
        };
        if ((limit == Limit::Refresh && !limiters.refresh.allow(action + "|" + address))
            || (limit != Limit::None && limit != Limit::Refresh && !limiters.auth.allow(action + "|" + address))) {
            limited();
            return;
        }
        json body = json::object();
        if (parseBody) {
            std::string problem;
            auto parsed = http::parseJsonBody(req, &problem);
            if (!parsed || !parsed->is_object()) {
                http::sendAuthError(req,
                                    res,
                                    400,
                                    "bad_json",
                                    "Could not parse request body as JSON: "
                                        + (parsed ? std::string("the body must be a JSON object") : problem));
                return;
            }
            body = std::move(*parsed);
        }
        if (limit != Limit::None && limit != Limit::Refresh && body.contains("email") && body["email"].is_string()) {
            std::string email = body["email"].get<std::string>();
            if (email.size() > 320)
                email.resize(320);
            for (char &c : email)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!limiters.account.allow(action + "|" + email)) {
                limited();
                return;
            }
        }
        try {
            handler(req, res, body);
        } catch (const AuthError &e) {
            http::sendAuthError(req, res, e.status, e.code, e.what(), e.extra);
        }
    };
}

} // namespace

void registerAuthRoutes(httplib::Server &server,
                        const Settings &settings,
                        AuthService &service,
                        AuthLimiters limiters)
{
    AuthService *svc = &service;

    server.Get("/auth/v1/health", wrap(settings, limiters, Limit::None, false,
        [](const httplib::Request &, httplib::Response &res, const json &) {
            http::sendJson(res, 200, {{"name", "ledgora-backend"}, {"description", "Ledgora Business local auth"}});
        }));

    server.Get("/auth/v1/settings", wrap(settings, limiters, Limit::None, false,
        [&settings](const httplib::Request &, httplib::Response &res, const json &) {
            http::sendJson(res,
                           200,
                           {{"external", {{"email", true}, {"phone", false}}},
                            {"disable_signup", false},
                            {"mailer_autoconfirm", !settings.confirmEmail},
                            {"phone_autoconfirm", false},
                            {"sms_provider", ""}});
        }));

    server.Post("/auth/v1/signup", wrap(settings, limiters, Limit::SignUp, true,
        [svc](const httplib::Request &, httplib::Response &res, const json &body) {
            http::sendJson(res, 200, svc->signUp(body));
        }));

    server.Post("/auth/v1/token", [&settings, limiters, svc](const httplib::Request &req, httplib::Response &res) {
        // grant_type comes from the query string, as on a hosted project.
        const std::string grant = req.get_param_value("grant_type");
        const Limit limit = grant == "refresh_token" ? Limit::Refresh : Limit::SignIn;
        wrap(settings, limiters, limit, true,
             [svc, grant](const httplib::Request &, httplib::Response &res, const json &body) {
                 if (grant == "password")
                     http::sendJson(res, 200, svc->passwordGrant(body));
                 else if (grant == "refresh_token")
                     http::sendJson(res, 200, svc->refreshGrant(body));
                 else
                     throw AuthError(400, "invalid_credentials", "unsupported_grant_type");
             })(req, res);
    });

    server.Post("/auth/v1/verify", wrap(settings, limiters, Limit::Verify, true,
        [svc](const httplib::Request &, httplib::Response &res, const json &body) {
            http::sendJson(res, 200, svc->verify(body));
        }));

    server.Post("/auth/v1/resend", wrap(settings, limiters, Limit::Resend, true,
        [svc](const httplib::Request &, httplib::Response &res, const json &body) {
            svc->resend(body);
            http::sendJson(res, 200, json::object());
        }));

    server.Post("/auth/v1/recover", wrap(settings, limiters, Limit::Recover, true,
        [svc](const httplib::Request &, httplib::Response &res, const json &body) {
            svc->recover(body);
            http::sendJson(res, 200, json::object());
        }));

    server.Get("/auth/v1/user", wrap(settings, limiters, Limit::None, false,
        [svc](const httplib::Request &req, httplib::Response &res, const json &) {
            const Caller caller = svc->authenticate(http::bearerToken(req));
            http::sendJson(res, 200, svc->getUser(caller));
        }));

    server.Put("/auth/v1/user", wrap(settings, limiters, Limit::None, true,
        [svc](const httplib::Request &req, httplib::Response &res, const json &body) {
            const Caller caller = svc->authenticate(http::bearerToken(req));
            http::sendJson(res, 200, svc->updateUser(caller, body));
        }));

    server.Post("/auth/v1/logout", wrap(settings, limiters, Limit::None, false,
        [svc](const httplib::Request &req, httplib::Response &res, const json &) {
            std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
            if (scope != "global" && scope != "local" && scope != "others")
                throw AuthError(400,
                                "validation_failed",
                                "Unsupported logout scope \"" + scope + "\"; use global, local or others");
            const Caller caller = svc->authenticate(http::bearerToken(req));
            svc->logout(caller, scope);
            res.status = 204;
        }));
}

} // namespace ledgora::auth
