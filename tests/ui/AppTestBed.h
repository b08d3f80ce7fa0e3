#pragma once

// The program's window for widget tests of the account and settings screens: a store on the real
// client against StoreFake (tests/support), whose one business is owned by the user who signs in,
// and a navigator whose application root follows the session, as in the program. The fake can be
// switched off to take the machine offline.

#include "StoreTestBed.h"

#include "core/store/AppStore.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "main/AppRoot.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/MessageBar.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace ledgora::testing {

struct AppTestBed
{
    explicit AppTestBed(QMap<QString, QJsonArray> tables = storetest::shop())
        : fake(std::make_unique<StoreFake>())
        , client(std::make_unique<BackendClient>(fake->url(), QStringLiteral("test-publishable-key"),
                                                 std::make_unique<MemorySessionStorage>()))
        , store(std::make_unique<AppStore>(*client))
    {
        fake->setUser(storetest::me, storetest::myEmail);
        fake->setTables(tables);
        navigator = new AppNavigator;
        navigator->resize(1280, 800);
        root = new AppRoot(*store, *navigator, navigator);
        root->showFirstScreen();
        navigator->show();
    }
    ~AppTestBed()
    {
        delete navigator;
        // Screens left the history with deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        client.reset();
        fake.reset();
    }
    AppTestBed(const AppTestBed &) = delete;
    AppTestBed &operator=(const AppTestBed &) = delete;

    // Signs in through the store; the root then shows the dashboard.
    bool signIn() { return QCoro::waitFor(store->session().signIn(storetest::myEmail, QStringLiteral("pw"))); }
    OwnerDashboardScreen *dashboard() const { return qobject_cast<OwnerDashboardScreen *>(navigator->top()); }
    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(navigator->top());
    }
    template<typename T>
    T *inTop(const char *name) const
    {
        return navigator->top() ? navigator->top()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QString message() const { return MessageBar::of(navigator)->currentText(); }
    // No message shown and none waiting: the next one posted shows at once.
    bool messagesDone() const
    {
        const MessageBar *bar = MessageBar::of(navigator);
        return bar->currentText().isEmpty() && bar->waiting().isEmpty();
    }
    // Every answer of the fake whose path and query contain `text` becomes this one.
    void script(const QString &text, int status, const QByteArray &body) { fake->refuse(text, status, body); }
    // The requests that change something (not reads, not procedure calls such as a background
    // refresh makes), as "METHOD path".
    QStringList changesSent() const
    {
        QStringList changes;
        for (const RecordedRequest &request : fake->requests()) {
            if (request.method != QLatin1String("GET") && !request.path.startsWith(QLatin1String("/rest/v1/rpc/")))
                changes << request.method + QLatin1Char(' ') + request.path;
        }
        return changes;
    }
    // The backend goes away: its port refuses connections from now on.
    void goOffline() { fake.reset(); }

    std::unique_ptr<StoreFake> fake;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<AppStore> store;
    AppNavigator *navigator = nullptr;
    AppRoot *root = nullptr;
};

// Answers the next modal dialog that opens (or the one open now) from inside its own wait.
inline void whenDialogOpens(std::function<void(QDialog *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

} // namespace ledgora::testing
