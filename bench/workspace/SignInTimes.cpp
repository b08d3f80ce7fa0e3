/*
 * Times how long signing in takes until the dashboard is painted, with and without a workspace
 * copy already in the till folder. Each sign-in builds its own client and store, so that runs
 * share only the folder and the navigator. The folder reaches the store through a process-wide
 * environment variable, so sign-ins must run one after another.
 */
#include "SignInTimes.h"

#include "core/backend/BackendClient.h"
#include "core/backend/SessionStorage.h"
#include "core/store/AppStore.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "ui/navigation/AppNavigator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace ledgora {

namespace {

// One sign-in in a fresh program (client and store of its own) on the till folder `folder`;
// signed out again afterwards, the workspace copy written.
double signInOnce(const QUrl &url, const QString &key, const QString &email, const QString &password,
                  const QString &folder, AppNavigator &screens, int *fullLoads = nullptr)
{
    // Set before the store is built, so that it cannot start on the previous run's folder.
    qputenv("LEDGORA_DATA_DIR", folder.toUtf8());
    BackendClient client(url, key, std::make_unique<MemorySessionStorage>());
    AppStore store(client);
    QElapsedTimer timer;
    timer.start();
    if (!QCoro::waitFor(store.session().signIn(email, password)))
        throw std::runtime_error("sign-in failed: "
                                 + store.session().last_auth_error.value_or(QString()).toStdString());
    {
        // The block destroys the screen while the store it refers to is still alive and signed in;
        // that teardown counts in the time.
        OwnerDashboardScreen screen(ScreenContext{store, screens});
        screen.resize(1280, 800);
        screen.show();
        QCoreApplication::processEvents();
        (void)screen.grab();
    }
    // Read before the sign-out and the saving of the copy, which are not part of the wait
    // measured.
    const double ms = timer.nsecsElapsed() / 1e6;
    if (fullLoads)
        *fullLoads += store.workspace().fullLoads();
    QCoro::waitFor(store.session().signOut());
    store.local().finishCopySaves();
    return ms;
}

} // namespace

SignInTimes measureSignIn(const QUrl &url, const QString &key, const QString &email,
                          const QString &password, int runs, AppNavigator &screens)
{
    const QByteArray before = qgetenv("LEDGORA_DATA_DIR");
    SignInTimes times;
    QTemporaryDir kept;
    // The till that keeps the workspace: signed in once before the runs.
    signInOnce(url, key, email, password, kept.path(), screens);
    // The two kinds alternate, so that a slow spell of the machine touches both: 5 runs make 11
    // sign-ins, the first one untimed.
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir fresh;
        times.withoutCopyMs.push_back(signInOnce(url, key, email, password, fresh.path(), screens));
        // Only these runs add to the full-load count; the preparing sign-in passes no counter.
        times.withCopyMs.push_back(
            signInOnce(url, key, email, password, kept.path(), screens, &times.fullLoadsWithCopy));
    }
    qputenv("LEDGORA_DATA_DIR", before);
    return times;
}

} // namespace ledgora
