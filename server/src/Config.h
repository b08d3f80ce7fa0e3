#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledgora {

// A bad flag or setting: main prints the message and the subcommand's help, exit status 2.
class ConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SmtpSettings
{
    std::string host;
    int port = 587;
    std::string user;
    std::string password;
    std::string from;
    // "starttls", "tls" (implicit, port 465) or "none" (loopback relays only when credentials
    // are set, so a password never crosses the network in the clear).
    std::string tls = "starttls";

    bool enabled() const { return !host.empty(); }
};

// An OpenAI-compatible endpoint that rephrases the assistant's answers (business-ai-assistant).
// Off unless the URL is set: then nothing about a question leaves the machine.
struct LanguageModelSettings
{
    std::string url; // base such as https://api.example.com/v1, or the full .../chat/completions
    std::string model;
    std::string key;
    int timeoutSeconds = 5;
};

// Everything the server reads from flags or the environment. A flag wins over its variable.
struct Settings
{
    std::string databaseUrl;
    std::string jwtSecret;
    std::string publishableKey;
    std::string listenHost = "127.0.0.1";
    int listenPort = 54321;
    bool confirmEmail = true;
    int maxRows = 1000;
    int jwtExpirySeconds = 3600;
    // Requests per IP and five minutes on each of the sign-in, sign-up, verify, recover and
    // resend routes, and on the refresh grant. All clients of a local stack share 127.0.0.1, so
    // the defaults are far above a hosted project's; 0 turns a limiter off.
    int rateLimitAuth = 1000;
    int rateLimitRefresh = 3000;
    // Requests per e-mail address and five minutes on each of those routes (whatever the IP).
    int rateLimitAccount = 100;
    // Addresses of reverse proxies whose X-Forwarded-For header names the client; without them
    // the header is ignored.
    std::vector<std::string> trustedProxies;
    int maxConnections = 1000;
    int dbPoolSize = 16;
    int threads = 40;
    SmtpSettings smtp;
    LanguageModelSettings assistantModel;
    std::string authSqlPath;
    std::string migrationsDir;
    // seed-demo
    int scale = 0;
    // mail
    std::string mailTo;
    bool help = false;
};

struct OptionSpec;

// Parses argv (after the subcommand) and the environment for one subcommand.
// Throws ConfigError on an unknown flag, a missing value or a value of the wrong form.
Settings parseSettings(const std::string &subcommand, const std::vector<std::string> &args);

// Help text for one subcommand ("" gives the overview).
std::string helpText(const std::string &subcommand);

// Checks that the settings a subcommand needs are present; throws ConfigError naming the
// first missing one by flag and variable.
void requireSettings(const std::string &subcommand, const Settings &settings);

} // namespace ledgora
