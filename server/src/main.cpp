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
        if (command == "serve")
            return runServer(settings);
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
