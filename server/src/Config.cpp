#include "Config.h"

#include <cstdlib>
#include <functional>
#include <sstream>

namespace ledgora {

struct OptionSpec
{
    const char *flag;      // without the leading "--"
    const char *env;       // "" when the option has no variable
    const char *valueName; // "" for a switch
    const char *help;
    std::vector<std::string> subcommands;
    std::function<void(Settings &, const std::string &)> apply;
};

namespace {

int parseInt(const std::string &flag, const std::string &value, int min, int max)
{
    try {
        size_t used = 0;
        const long v = std::stol(value, &used);
        if (used != value.size() || v < min || v > max)
            throw ConfigError("");
        return static_cast<int>(v);
    } catch (const std::exception &) {
        throw ConfigError("--" + flag + " needs a whole number from " + std::to_string(min)
                          + " to " + std::to_string(max) + ", got \"" + value + "\"");
    }
}

bool parseBool(const std::string &flag, const std::string &value)
{
    if (value == "true" || value == "1" || value == "yes" || value == "on")
        return true;
    if (value == "false" || value == "0" || value == "no" || value == "off")
        return false;
    throw ConfigError("--" + flag + " needs true or false, got \"" + value + "\"");
}

const std::vector<std::string> kServe = {"serve"};
const std::vector<std::string> kDb = {"serve", "migrate", "mail", "seed-demo"};

const std::vector<OptionSpec> &options()
{
    static const std::vector<OptionSpec> specs = {
        {"database-url", "LEDGORA_DATABASE_URL", "URL",
         "PostgreSQL connection (postgresql://user@host:port/db?host=/socket/dir)", kDb,
         [](Settings &s, const std::string &v) { s.databaseUrl = v; }},
        {"jwt-secret", "LEDGORA_JWT_SECRET", "SECRET",
         "HS256 secret that signs access tokens (at least 32 characters; prefer the variable, "
         "flags are visible to other users)",
         kServe,
         [](Settings &s, const std::string &v) { s.jwtSecret = v; }},
        {"publishable-key", "LEDGORA_PUBLISHABLE_KEY", "KEY",
         "the key every request must carry in its apikey header", kServe,
         [](Settings &s, const std::string &v) { s.publishableKey = v; }},
        {"listen", "LEDGORA_LISTEN", "HOST:PORT", "address to listen on (default 127.0.0.1:54321)",
         kServe,
         [](Settings &s, const std::string &v) {
             const auto colon = v.rfind(':');
             if (colon == std::string::npos || colon == 0)
                 throw ConfigError("--listen needs HOST:PORT, got \"" + v + "\"");
             s.listenHost = v.substr(0, colon);
             s.listenPort = parseInt("listen", v.substr(colon + 1), 1, 65535);
         }},
        {"confirm-email", "LEDGORA_CONFIRM_EMAIL", "true|false",
         "whether a new account must confirm its e-mail with a code before signing in "
         "(default true)",
         kServe,
         [](Settings &s, const std::string &v) { s.confirmEmail = parseBool("confirm-email", v); }},
        {"max-rows", "LEDGORA_MAX_ROWS", "N", "most rows in one REST answer (default 1000)", kServe,
         [](Settings &s, const std::string &v) {
             s.maxRows = parseInt("max-rows", v, 1, 1000000);
         }},
        {"jwt-expiry", "LEDGORA_JWT_EXPIRY", "SECONDS",
         "lifetime of access tokens (default 3600)", kServe,
         [](Settings &s, const std::string &v) {
             s.jwtExpirySeconds = parseInt("jwt-expiry", v, 30, 7 * 24 * 3600);
         }},
        {"rate-limit-auth", "LEDGORA_RATE_LIMIT_AUTH", "N",
         "requests per IP and 5 minutes to each of sign-in, sign-up, verify, recover and "
         "resend (default 1000, 0 = off)",
         kServe,
         [](Settings &s, const std::string &v) {
             s.rateLimitAuth = parseInt("rate-limit-auth", v, 0, 100000000);
         }},
        {"rate-limit-refresh", "LEDGORA_RATE_LIMIT_REFRESH", "N",
         "refresh-token grants per IP and 5 minutes (default 3000, 0 = off)", kServe,
         [](Settings &s, const std::string &v) {
             s.rateLimitRefresh = parseInt("rate-limit-refresh", v, 0, 100000000);
         }},
        {"rate-limit-account", "LEDGORA_RATE_LIMIT_ACCOUNT", "N",
         "requests per e-mail address and 5 minutes to each of sign-in, sign-up, verify, "
         "recover and resend (default 100, 0 = off)",
         kServe,
         [](Settings &s, const std::string &v) {
             s.rateLimitAccount = parseInt("rate-limit-account", v, 0, 100000000);
         }},
        {"trusted-proxies", "LEDGORA_TRUSTED_PROXIES", "ADDR[,ADDR...]",
         "reverse proxies whose X-Forwarded-For header names the client (default none: the "
         "header is ignored)",
         kServe,
         [](Settings &s, const std::string &v) {
             s.trustedProxies.clear();
             size_t start = 0;
             while (start <= v.size()) {
                 const auto comma = v.find(',', start);
                 std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                 item.erase(0, item.find_first_not_of(" \t"));
                 item.erase(item.find_last_not_of(" \t") + 1);
                 if (!item.empty()) {
                     if (item.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos)
                         throw ConfigError("--trusted-proxies needs IP addresses, got \"" + item + "\"");
                     s.trustedProxies.push_back(item);
                 }
                 if (comma == std::string::npos)
                     break;
                 start = comma + 1;
             }
         }},
        {"max-connections", "LEDGORA_MAX_CONNECTIONS", "N",
         "open client connections at most; a quarter of them per client address (default 1000)",
         kServe,
         [](Settings &s, const std::string &v) {
             s.maxConnections = parseInt("max-connections", v, 8, 100000);
         }},
        {"db-pool-size", "LEDGORA_DB_POOL_SIZE", "N",
         "database connections shared by the request threads (default 16)", kServe,
         [](Settings &s, const std::string &v) {
             s.dbPoolSize = parseInt("db-pool-size", v, 1, 500);
         }},
        {"threads", "LEDGORA_THREADS", "N",
         "worker threads answering complete requests; one client gets at most half of them "
         "(default 40)", kServe,
         [](Settings &s, const std::string &v) { s.threads = parseInt("threads", v, 2, 1000); }},
        {"smtp-host", "LEDGORA_SMTP_HOST", "HOST",
         "mail server; without it messages only go to the outbox table", kServe,
         [](Settings &s, const std::string &v) { s.smtp.host = v; }},
        {"smtp-port", "LEDGORA_SMTP_PORT", "PORT", "mail server port (default 587)", kServe,
         [](Settings &s, const std::string &v) {
             s.smtp.port = parseInt("smtp-port", v, 1, 65535);
         }},
        {"smtp-user", "LEDGORA_SMTP_USER", "USER", "mail server login", kServe,
         [](Settings &s, const std::string &v) { s.smtp.user = v; }},
        {"smtp-password", "LEDGORA_SMTP_PASSWORD", "PASSWORD",
         "mail server password (prefer the variable)", kServe,
         [](Settings &s, const std::string &v) { s.smtp.password = v; }},
        {"smtp-from", "LEDGORA_SMTP_FROM", "ADDRESS", "sender address of outgoing mail", kServe,
         [](Settings &s, const std::string &v) { s.smtp.from = v; }},
        {"smtp-tls", "LEDGORA_SMTP_TLS", "starttls|tls|none",
         "transport security to the mail server (default starttls)", kServe,
         [](Settings &s, const std::string &v) {
             if (v != "starttls" && v != "tls" && v != "none")
                 throw ConfigError("--smtp-tls needs starttls, tls or none, got \"" + v + "\"");
             s.smtp.tls = v;
         }},
        {"assistant-model-url", "LEDGORA_ASSISTANT_MODEL_URL", "URL",
         "OpenAI-compatible endpoint that rephrases the assistant's answers from the records' "
         "facts (https, or http on this machine; default none: nothing is sent anywhere)",
         kServe,
         [](Settings &s, const std::string &v) { s.assistantModel.url = v; }},
        {"assistant-model", "LEDGORA_ASSISTANT_MODEL", "NAME", "model name for --assistant-model-url",
         kServe,
         [](Settings &s, const std::string &v) { s.assistantModel.model = v; }},
        {"assistant-model-key", "LEDGORA_ASSISTANT_MODEL_KEY", "KEY",
         "key for --assistant-model-url (prefer the variable)", kServe,
         [](Settings &s, const std::string &v) { s.assistantModel.key = v; }},
        {"assistant-model-timeout", "LEDGORA_ASSISTANT_MODEL_TIMEOUT", "SECONDS",
         "longest wait for the model before answering from the records alone (default 5)", kServe,
         [](Settings &s, const std::string &v) {
             s.assistantModel.timeoutSeconds = parseInt("assistant-model-timeout", v, 1, 60);
         }},
        {"auth-sql", "LEDGORA_AUTH_SQL", "FILE",
         "auth schema applied before the migrations (default server/sql/local-auth.sql)",
         {"migrate"},
         [](Settings &s, const std::string &v) { s.authSqlPath = v; }},
        {"migrations-dir", "LEDGORA_MIGRATIONS_DIR", "DIR",
         "folder of *.sql migrations applied in name order (default supabase/migrations)",
         {"migrate"},
         [](Settings &s, const std::string &v) { s.migrationsDir = v; }},
        {"scale", "", "N",
         "multiply sales and products for benchmarks (50 gives about 50,000 sales)",
         {"seed-demo"},
         [](Settings &s, const std::string &v) { s.scale = parseInt("scale", v, 1, 1000); }},
        {"to", "", "ADDRESS", "recipient whose newest message is printed", {"mail"},
         [](Settings &s, const std::string &v) { s.mailTo = v; }},
    };
    return specs;
}

bool appliesTo(const OptionSpec &spec, const std::string &subcommand)
{
    for (const auto &s : spec.subcommands)
        if (s == subcommand)
            return true;
    return false;
}

} // namespace

Settings parseSettings(const std::string &subcommand, const std::vector<std::string> &args)
{
    Settings settings;
    settings.authSqlPath = std::string(LEDGORA_SOURCE_DIR) + "/server/sql/local-auth.sql";
    settings.migrationsDir = std::string(LEDGORA_SOURCE_DIR) + "/supabase/migrations";

    for (const auto &spec : options()) {
        if (!appliesTo(spec, subcommand) || spec.env[0] == '\0')
            continue;
        if (const char *value = std::getenv(spec.env); value && *value)
            spec.apply(settings, value);
    }

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            settings.help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0)
            throw ConfigError("unexpected argument \"" + arg + "\"");
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec *found = nullptr;
        for (const auto &spec : options())
            if (name == spec.flag && appliesTo(spec, subcommand))
                found = &spec;
        if (!found)
            throw ConfigError("unknown option --" + name + " for " + subcommand);
        if (!value) {
            if (i + 1 >= args.size())
                throw ConfigError("--" + name + " needs a value");
            value = args[++i];
        }
        found->apply(settings, *value);
    }
    return settings;
}

void requireSettings(const std::string &subcommand, const Settings &settings)
{
    auto need = [](bool present, const char *flag, const char *env) {
        if (!present)
            throw ConfigError(std::string("missing --") + flag + " (or " + env + ")");
    };
    need(!settings.databaseUrl.empty(), "database-url", "LEDGORA_DATABASE_URL");
    if (subcommand == "serve") {
        need(!settings.jwtSecret.empty(), "jwt-secret", "LEDGORA_JWT_SECRET");
        need(!settings.publishableKey.empty(), "publishable-key", "LEDGORA_PUBLISHABLE_KEY");
        if (settings.jwtSecret.size() < 32)
            throw ConfigError("the JWT secret must be at least 32 characters long");
        if (settings.smtp.enabled() && settings.smtp.from.empty())
            throw ConfigError("--smtp-host needs --smtp-from (or LEDGORA_SMTP_FROM)");
    }
    if (subcommand == "mail")
        need(!settings.mailTo.empty(), "to", "--to");
}

std::string helpText(const std::string &subcommand)
{
    std::ostringstream out;
    if (subcommand.empty()) {
        out << "Usage: ledgora-backend COMMAND [OPTIONS]\n\n"
               "The local server of Ledgora Business: auth, REST and functions over PostgreSQL.\n\n"
               "Commands:\n"
               "  serve       answer HTTP requests (auth /auth/v1, REST /rest/v1, /functions/v1)\n"
               "  migrate     apply server/sql/local-auth.sql, then supabase/migrations in order\n"
               "  mail        print the newest message sent to an address (--to ADDRESS)\n"
               "  seed-demo   create the Demo Shop business and print its logins\n\n"
               "Run 'ledgora-backend COMMAND --help' for the options of a command.\n";
        return out.str();
    }
    static const std::vector<std::pair<std::string, std::string>> summaries = {
        {"serve", "Answers the hosted protocol on --listen until stopped (SIGINT/SIGTERM)."},
        {"migrate",
         "Applies the auth schema and every migration not yet applied, each in its own "
         "transaction, and records what was applied."},
        {"mail", "Prints the newest outbox message for --to, code included."},
        {"seed-demo",
         "Creates the Demo Shop business (two branches, owner, manager, cashier, suppliers, "
         "products, customers, 90 days of sales) and prints the logins as ROLE EMAIL PASSWORD, "
         "with passwords made at random (printed only this once). Does nothing when Demo Shop "
         "already exists."},
    };
    out << "Usage: ledgora-backend " << subcommand << " [OPTIONS]\n\n";
    for (const auto &[name, text] : summaries)
        if (name == subcommand)
            out << text << "\n\n";
    out << "Options (a flag wins over its environment variable):\n";
    for (const auto &spec : options()) {
        if (!appliesTo(spec, subcommand))
            continue;
        std::string left = std::string("  --") + spec.flag;
        if (spec.valueName[0])
            left += std::string(" ") + spec.valueName;
        out << left << "\n      " << spec.help;
        if (spec.env[0])
            out << " [" << spec.env << "]";
        out << "\n";
    }
    out << "  --help\n      this text\n";
    return out.str();
}

} // namespace ledgora
