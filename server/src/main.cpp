// ledgora-backend: the local server of Ledgora Business. Dispatches the subcommands.
#include "Config.h"
#include "Crypto.h"
#include "DbPool.h"
#include "Migrate.h"
#include "Server.h"
#include "mail/Outbox.h"
#include "seed/SeedDemo.h"

#include <iostream>
#include <string>
#include <vector>

using namespace ledgora;

namespace {

int runMail(const Settings &settings)
{
    auto conn = DbPool::connect(settings.databaseUrl);
    const auto message = outbox::newestFor(*conn, settings.mailTo);
    if (!message) {
        std::cerr << "no message for " << settings.mailTo << "\n";
        return 1;
    }
    std::cout << "To: " << message->to << "\n"
              << "Subject: " << message->subject << "\n"
              << "Date: " << message->createdAt << "\n\n"
              << message->body;
    if (!message->body.empty() && message->body.back() != '\n')
        std::cout << "\n";
    return 0;
}

// `serve` answers every request through `set role anon|authenticated`; the role it logs in as
// must be able to do no more (like a hosted project's API role). Warns when it can.
void warnAboutServerRole(const Settings &settings)
{
    try {
        auto conn = DbPool::connect(settings.databaseUrl);
        pqxx::read_transaction tx(*conn);
        auto r = tx.exec("select current_user, r.rolsuper, r.rolbypassrls, "
                         "  (select string_agg(g.rolname, ', ' order by g.rolname) from pg_catalog.pg_roles g "
                         "   where g.rolname not in ('anon', 'authenticated') and g.oid <> r.oid "
                         "     and pg_catalog.pg_has_role(r.oid, g.oid, 'member')) "
                         "from pg_catalog.pg_roles r where r.rolname = current_user");
        if (r.empty())
            return;
        const std::string role = r[0][0].as<std::string>();
        if (r[0][1].as<bool>())
            std::cerr << "ledgora-backend: warning: connected as " << role
                      << ", a superuser; connect as a login role that may only switch to anon and "
                         "authenticated (scripts/local-backend uses ledgora_api)\n";
        else if (r[0][2].as<bool>() || !r[0][3].is_null())
            std::cerr << "ledgora-backend: warning: the connection role " << role
                      << (r[0][2].as<bool>() ? " bypasses row security" : "")
                      << (r[0][3].is_null() ? "" : std::string(" may act as ") + r[0][3].c_str())
                      << "; requests should only ever run as anon or authenticated\n";
    } catch (const std::exception &) {
        // runServer reports an unreachable database.
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << helpText("");
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    if (command != "serve" && command != "migrate" && command != "mail" && command != "seed-demo") {
        std::cerr << "ledgora-backend: unknown command \"" << command << "\"\n\n" << helpText("");
        return 2;
    }
    Settings settings;
    try {
        settings = parseSettings(command, {args.begin() + 1, args.end()});
        if (settings.help) {
            std::cout << helpText(command);
            return 0;
        }
        requireSettings(command, settings);
    } catch (const ConfigError &e) {
        std::cerr << "ledgora-backend " << command << ": " << e.what() << "\n\n" << helpText(command);
        return 2;
    }

    try {
        crypto::init();
        if (command == "serve") {
            warnAboutServerRole(settings);
            return runServer(settings);
        }
        if (command == "migrate") {
            runMigrations(settings, std::cout);
            return 0;
        }
        if (command == "mail")
            return runMail(settings);
        return seed::runSeedDemo(settings, std::cout, std::cerr);
    } catch (const std::exception &e) {
        std::cerr << "ledgora-backend " << command << ": " << e.what() << "\n";
        return 1;
    }
}
