#pragma once

// A dashboard stand-in for the sales sections' widget tests: a store filled in memory (its backend
// client points at a closed port and is never reached unless a test sells), a page to hold the
// section, and the messages the section posted.

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSection.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/navigation/ScreenContext.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace ledgora::testing {

class SalesTestContext : public DashboardContext
{
public:
    SalesTestContext()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"),
                 std::make_unique<MemorySessionStorage>())
        , appStore(client)
    {
        appStore.business().business_id = QStringLiteral("biz");
        appStore.business().business_name = QStringLiteral("Test Shop");
        appStore.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"),
                                           QStringLiteral("₦")};
        appStore.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()},
                             BranchRecord{QStringLiteral("b2"), QStringLiteral("Second"), QString()}};
        appStore.business().active_branch_id = QStringLiteral("b1");
        appStore.session().current_user = SessionUser{QStringLiteral("u-cashier"), QStringLiteral("Cleo Cashier"),
                                            UserRole::cashier, QStringLiteral("b1")};
        window.resize(1100, 760);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    // Puts the section on the page and shows it as the current section.
    void host(DashboardSection *shown)
    {
        current = shown;
        currentName = shown->name();
        window.layout()->addWidget(shown);
        QObject::connect(&appStore, &AppStore::changed, shown, [shown] { shown->refresh(); });
    }

    AppStore &store() const override { return const_cast<AppStore &>(appStore); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    // What a full-page screen gets on this store and history.
    ScreenContext screenContext() { return ScreenContext{appStore, screens}; }
    QWidget *page() override { return &window; }
    bool isShown() const override { return shown; }
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::cashier); }
    QString homeSection() const override { return DashboardSections::sales; }
    QString currentSection() const override { return currentName; }
    void goToSection(const QString &name) override
    {
        if (name == currentName)
            return;
        if (current && current->name() == currentName)
            current->leave();
        currentName = name;
    }
    void showSectionDirectly(const QString &name) override { currentName = name; }
    DashboardSection *section(const QString &name) override
    {
        return current && current->name() == name ? current : nullptr;
    }
    void showMessage(const QString &text) override { messages.append(text); }
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    BackendClient client;
    AppStore appStore;
    AppNavigator screens; // the screen history; shown only by the tests that use it
    QWidget window;
    DashboardSection *current = nullptr;
    QString currentName;
    QStringList messages;
    bool shown = true;
};

inline Product product(const QString &id, const QString &name, const QString &barcode, int stock,
                       double price = 5.0, const QString &branch = QStringLiteral("b1"))
{
    Product p;
    p.id = id;
    p.branch_id = branch;
    p.name = name;
    p.sku = id.toUpper();
    p.barcode = barcode;
    p.cost_price = price / 2;
    p.selling_price = price;
    p.quantity = stock;
    return p;
}

} // namespace ledgora::testing
