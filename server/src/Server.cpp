#include "Server.h"

#include "DbPool.h"
#include "Housekeeping.h"
#include "HttpCommon.h"
#include "HttpGate.h"
#include "RateLimiter.h"
#include "auth/AuthRoutes.h"
#include "auth/AuthService.h"
#include "functions/AssistantFunction.h"
#include "functions/FunctionRoutes.h"
#include "mail/Outbox.h"
#include "rest/Catalog.h"
#include "rest/RestRoutes.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

namespace ledgora {

namespace {

constexpr size_t kMaxBodyBytes = 1024 * 1024;

enum class Service { Auth, Rest, Functions, Other };

Service serviceOf(const std::string &path)
{
    if (path.rfind("/auth/v1", 0) == 0)
        return Service::Auth;
    if (path.rfind("/rest/v1", 0) == 0)
        return Service::Rest;
    if (path.rfind("/functions/v1", 0) == 0)
        return Service::Functions;
    return Service::Other;
}

// An error answer in the shape of the service the path belongs to.
void sendServiceError(const httplib::Request &req, httplib::Response &res, int status, const std::string &code, const std::string &message)
{
    switch (serviceOf(req.path)) {
    case Service::Auth:
        http::sendAuthError(req, res, status, code, message);
        break;
    case Service::Rest:
        http::sendRestError(res, status, code, message);
        break;
    default:
        http::sendJson(res, status, {{"code", code}, {"message", message}});
    }
}

// The database must have been migrated: the server's own tables are needed for every sign-in.
bool databaseReady(const Settings &settings)
{
    try {
        auto conn = DbPool::connect(settings.databaseUrl);
        pqxx::read_transaction tx(*conn);
        auto r = tx.exec("select to_regclass('ledgora_local.sessions') is not null, "
                         "to_regclass('auth.users') is not null");
        if (!r[0][0].as<bool>() || !r[0][1].as<bool>()) {
            std::cerr << "ledgora-backend: the database is not migrated; run 'ledgora-backend migrate' first\n";
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        std::cerr << "ledgora-backend: cannot reach the database: " << e.what() << "\n";
        return false;
    }
}

} // namespace

int runServer(const Settings &settings)
{
    if (!databaseReady(settings))
        return 1;

    // SIGINT/SIGTERM are taken by one thread with sigwait; every other thread (created after
    // this point) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DbPool pool(settings.databaseUrl, settings.dbPoolSize, std::chrono::seconds(10));
    rest::Catalog catalog(pool);
    catalog.snapshot();

    std::unique_ptr<MailSender> mailSender;
    if (settings.smtp.enabled()) {
        mailSender = std::make_unique<MailSender>(pool, settings.smtp);
        mailSender->start();
    }
    Housekeeper housekeeper(pool);
    housekeeper.start();
    auth::AuthService authService(pool, settings, mailSender.get());
    RateLimiter authLimiter(settings.rateLimitAuth);
    RateLimiter accountLimiter(settings.rateLimitAccount);
    RateLimiter refreshLimiter(settings.rateLimitRefresh);
    functions::FunctionRegistry functionRegistry;
    functions::registerAssistantFunction(functionRegistry, settings);

    // Limits of the HTTP front (server/README.md lists them).
    GateLimits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.workers = settings.threads;
    limits.maxBusyWorkersPerClient = std::max(1, settings.threads / 2);
    limits.maxConnections = settings.maxConnections;
    limits.maxConnectionsPerClient = std::max(1, settings.maxConnections / 4);
    limits.trustedProxies = settings.trustedProxies;
    GatedServer server(limits, [](const httplib::Request &req, httplib::Response &res, int status,
                                  const std::string &code, const std::string &message) {
        sendServiceError(req, res, status, code, message);
    });
    server.set_payload_max_length(kMaxBodyBytes);
    // Headers and body go out in separate writes; with Nagle's algorithm on, the body waits for
    // the client's delayed ACK and every answer takes 40 ms longer.
    server.set_tcp_nodelay(true);
    // What the Keep-Alive answer header announces; the gate enforces both.
    server.set_keep_alive_max_count(size_t(limits.keepAliveMaxRequests));
    server.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count());

    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        // Method, path and status only: query strings and bodies carry customers' data, and
        // headers carry keys and tokens.
        std::cerr << req.method << " " << req.path << " " << res.status << "\n";
    });
    server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown error";
        int status = 500;
        try {
            std::rethrow_exception(ep);
        } catch (const PoolTimeout &e) {
            what = e.what();
            status = 504;
        } catch (const pqxx::broken_connection &e) {
            what = e.what();
            status = 503;
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "error: " << req.method << " " << req.path << ": " << what << "\n";
        res.headers.erase("Content-Range");
        if (serviceOf(req.path) == Service::Rest)
            sendServiceError(req, res, status, status == 504 ? "PGRST003" : status == 503 ? "PGRST001" : "XX000",
                             status == 500 ? "Internal server error" : "The database is not available");
        else
            sendServiceError(req, res, status, "unexpected_failure",
                             status == 500 ? "Internal server error" : "The database is not available");
    });


    auth::registerAuthRoutes(server, settings, authService, {authLimiter, accountLimiter, refreshLimiter});
    rest::RestContext restContext{settings, pool, catalog};
    rest::registerRpcRoutes(server, restContext);
    rest::registerRestRoutes(server, restContext);
    functions::registerFunctionRoutes(server, settings, pool, functionRegistry);

    const httplib::Server::HandlerWithResponse errorHandler =
        [](const httplib::Request &req, httplib::Response &res) -> httplib::Server::HandlerResponse {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 404)
            sendServiceError(req, res, 404, "not_found", "No such route: " + req.method + " " + req.path);
        else if (res.status == 413)
            sendServiceError(req, res, 413, "request_too_large", "The request body is larger than 1 MiB");
        else if (res.status == 400)
            sendServiceError(req, res, 400, "bad_request", "The request could not be read");
        else if (res.status == 405)
            sendServiceError(req, res, 405, "method_not_allowed", "Method not allowed: " + req.method + " " + req.path);
        else
            return httplib::Server::HandlerResponse::Unhandled;
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(errorHandler);

    if (!server.bind_to_port(settings.listenHost, settings.listenPort)) {
        std::cerr << "ledgora-backend: cannot listen on " << settings.listenHost << ":" << settings.listenPort << "\n";
        return 1;
    }
    server.startGate();
    std::atomic<bool> signalled{false};
    std::thread signalThread([&server, &signalled, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        server.stop();
    });
    std::cerr << "ledgora-backend listening on http://" << settings.listenHost << ":" << settings.listenPort
              << " (e-mail confirmation " << (settings.confirmEmail ? "on" : "off") << ")\n";
    const bool ok = server.listen_after_bind();
    if (!signalled) {
        // listen ended by itself (not by a signal): wake the signal thread so it can finish.
        pthread_kill(signalThread.native_handle(), SIGTERM);
    }
    signalThread.join();
    server.stopGate();
    housekeeper.stop();
    if (mailSender)
        mailSender->stop();
    std::cerr << "ledgora-backend stopped\n";
    return ok ? 0 : 1;
}

} // namespace ledgora
