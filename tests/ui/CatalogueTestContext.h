#pragma once

// A dashboard stand-in for the stock and purchasing sections' widget tests: a store signed in and
// loaded from the in-memory backend of the store tests (tests/support), a page for the sections
// and dialogs, and the messages posted. Also a helper that acts on the next modal dialog of a kind.

#include "StoreTestBed.h"

#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/navigation/AppNavigator.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace ledgora::testing {

class CatalogueTestContext : public DashboardContext
{
public:
    CatalogueTestContext()
    {
        bed.signInAndLoad();
        window.resize(1100, 760);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    // Puts the section on the page; it rebuilds on every store change, as on the dashboard.
    void host(DashboardSection *shown)
    {
        window.layout()->addWidget(shown);
        QObject::connect(&bed.store, &AppStore::changed, shown, [shown] { shown->refresh(); });
    }

    AppStore &store() const override { return const_cast<AppStore &>(bed.store); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return shown; }
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::owner); }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return DashboardSections::inventory; }
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    DashboardSection *section(const QString &) override { return nullptr; }
    void showMessage(const QString &text) override { messages.append(text); }
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    storetest::StoreTestBed bed;
    AppNavigator screens;
    QWidget window;
    QStringList messages;
    bool shown = true;
};

// Calls `act` with the next modal dialog of type Dialog once it is open (checked every 10 ms, for
// at most 5 s). `seen`, when given, is set when it came. Deleting the returned watch cancels it.
template<typename Dialog>
QPointer<QTimer> onNextDialog(std::function<void(Dialog *)> act, bool *seen = nullptr)
{
    auto *timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, act, seen] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            if (seen)
                *seen = true;
            act(dialog);
        } else if (++*ticks > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

} // namespace ledgora::testing
