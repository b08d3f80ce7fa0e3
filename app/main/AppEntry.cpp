#include "main/AppEntry.h"

#include "main/AppRoot.h"
#include "main/ConfigErrorScreen.h"
#include "main/ConnectServerScreen.h"
#include "main/LedgoraBusinessApp.h"
#include "ui/navigation/AppNavigator.h"

#include "core/backend/BackendClient.h"
#include "core/backend/Config.h"
#include "core/backend/DebugLog.h"
#include "core/models/LocalZone.h"
#include "core/store/AppStore.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QPointer>

namespace ledgora {

namespace {

// Ends a session left from an earlier run, so that every run starts signed out. The local
// session is gone whatever the server answers; an offline machine only costs a log line.
QCoro::Task<void> endPersistedSession(BackendClient *client)
{
    co_await client->initialize();
    if (!client->hasSession())
        co_return;
    try {
        co_await client->signOut();
    } catch (const BackendError &error) {
        debugLog(QStringLiteral("start-up sign out"), error.toString());
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("start-up sign out"), QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> runStartUp(QPointer<AppRoot> root, BackendClient *client)
{
    co_await endPersistedSession(client);
    if (root)
        root->showFirstScreen();
}

// The one client and the one store of the process; they live until the program ends.
void startWithConfig(QMainWindow *window, AppNavigator *navigator, const BackendConfig &config)
{
    registerSecretForRedaction(config.publishableKey);
    auto *client = new BackendClient(config.url, config.publishableKey,
                                     makePersistentSessionStorage(), window);
    auto *store = new AppStore(*client, window);
    auto *root = new AppRoot(*store, *navigator, window);

    // A blank page until the persisted session has been ended; then the first screen.
    navigator->replaceAll(new QWidget);
    runStartUp(QPointer<AppRoot>(root), client);
}

} // namespace

void startApplication(QMainWindow *window, const QStringList &arguments)
{
    Q_UNUSED(arguments);
    settleLocalTimeZone();
    AppNavigator *navigator = LedgoraBusinessApp::install(window);

    const BackendConfigResult config = loadBackendConfig();
    if (config.ok()) {
        startWithConfig(window, navigator, *config.config);
        return;
    }
    if (config.nothingSet) {
        // A first start: the address and key are asked for, checked and saved.
        navigator->replaceAll(new ConnectServerScreen(
            backendConfigFilePath(), [window, navigator](const BackendConfig &entered) {
                startWithConfig(window, navigator, entered);
            }));
        return;
    }
    navigator->replaceAll(new ConfigErrorScreen(config.error));
}

} // namespace ledgora
