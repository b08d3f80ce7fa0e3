// Low-stock alerts on the dashboard: nothing shows until a product has a reorder level; then the
// overview's "Low stock: N" counts the branch's products at or below their level, follows stock
// changes, and opens Inventory narrowed to them; the product dialog reads and checks the level.

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/dashboard/blocks/RecordRows.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/overview/OverviewSection.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "features/inventory/InventorySection.h"
#include "features/inventory/ProductDialog.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/TextField.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ledgora;

namespace {

// A store filled in memory; its client points at a closed port and is never reached.
struct Fixture
{
    Fixture()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"),
                 std::make_unique<MemorySessionStorage>())
        , store(client)
    {
        store.business().business_id = QStringLiteral("biz");
        store.business().business_name = QStringLiteral("Ada Stores");
        store.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"),
                                                   QStringLiteral("₦")};
        store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()},
                                     BranchRecord{QStringLiteral("b2"), QStringLiteral("Second"), QString()}};
        store.business().active_branch_id = QStringLiteral("b1");
        store.session().current_user = SessionUser{QStringLiteral("u1"), QStringLiteral("Ada Obi"), UserRole::owner,
                                                   QString()};
        add(QStringLiteral("b1"), QStringLiteral("Rice"), 4);
        add(QStringLiteral("b1"), QStringLiteral("Oil"), 10);
        add(QStringLiteral("b1"), QStringLiteral("Salt"), 0);
        add(QStringLiteral("b2"), QStringLiteral("Soap"), 1);
    }

    void add(const QString &branch, const QString &name, int quantity)
    {
        Product p;
        p.id = QStringLiteral("p%1").arg(store.catalogue().products.size() + 1);
        p.branch_id = branch;
        p.name = name;
        p.quantity = quantity;
        store.catalogue().products.append(p);
    }

    Product &product(const QString &name)
    {
        for (Product &p : store.catalogue().products) {
            if (p.name == name)
                return p;
        }
        qFatal("no product %s", qPrintable(name));
    }

    BackendClient client;
    AppStore store;
    AppNavigator screens;
};

QStringList names(const QList<Product> &products)
{
    QStringList result;
    for (const Product &p : products)
        result << p.name;
    return result;
}

} // namespace

class tst_LowStockOverview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void countFollowsLevelsAndStock();
    void dialogReadsAndChecksTheLevel();
};

void tst_LowStockOverview::initTestCase()
{
    AppTheme::applyDark(qApp);
}

void tst_LowStockOverview::countFollowsLevelsAndStock()
{
    Fixture f;
    OwnerDashboardScreen screen(ScreenContext{f.store, f.screens});
    screen.resize(1280, 800);
    screen.show();
    // The store changed; the section on screen rebuilds (the dashboard does so from the screen
    // history, which this test does not use).
    auto changed = [&] {
        f.store.notifyListeners();
        screen.currentSectionWidget()->refresh();
    };
    auto *overview = qobject_cast<OverviewSection *>(screen.currentSectionWidget());
    QVERIFY(overview);
    // No level anywhere: nothing changes on the overview or in Inventory.
    QVERIFY(!overview->lowStockButton()->isVisibleTo(overview));

    // Levels: Rice 4 at 5 (below), Oil 10 at 10 (at), Salt none (never listed); Soap is another branch's.
    f.product(QStringLiteral("Rice")).reorder_level = 5;
    f.product(QStringLiteral("Oil")).reorder_level = 10;
    f.product(QStringLiteral("Soap")).reorder_level = 5;
    changed();
    QVERIFY(overview->lowStockButton()->isVisibleTo(overview));
    QCOMPARE(overview->lowStockButton()->text(), QStringLiteral("Low stock: 2"));
    QCOMPARE(overview->lowStockButton()->accessibleName(), QStringLiteral("Low stock: 2"));

    // A receipt lifts Oil above its level; a sale (the reloaded stock) brings it back to it.
    f.product(QStringLiteral("Oil")).quantity = 11;
    changed();
    QCOMPARE(overview->lowStockButton()->text(), QStringLiteral("Low stock: 1"));
    f.product(QStringLiteral("Oil")).quantity = 10;
    changed();
    QCOMPARE(overview->lowStockButton()->text(), QStringLiteral("Low stock: 2"));

    // The count opens Inventory with only those products.
    overview->lowStockButton()->click();
    QCOMPARE(screen.currentSection(), DashboardSections::inventory);
    auto *inventory = qobject_cast<InventorySection *>(screen.currentSectionWidget());
    QVERIFY(inventory);
    QVERIFY(inventory->lowStockOnly());
    QCOMPARE(inventory->currentTab(), InventorySection::ProductsTab);
    QCOMPARE(names(inventory->shownProducts()), (QStringList{"Rice", "Oil"}));
    QVERIFY(inventory->lowStockChip()->isChecked());
    QCOMPARE(inventory->lowStockChip()->text(), QStringLiteral("Low stock (2)"));
    QVERIFY(inventory->productsView()->rowsModel()->row(inventory->productsView()->rowsModel()->index(0, 0)).subtitle.endsWith(QStringLiteral("Low stock, reorder at: 5")));

    // The chip lists every product again.
    inventory->lowStockChip()->click();
    QVERIFY(!inventory->lowStockOnly());
    QCOMPARE(names(inventory->shownProducts()), (QStringList{"Rice", "Oil", "Salt"}));

    // Levels cleared: the count and the chip go away.
    for (Product &p : f.store.catalogue().products)
        p.reorder_level.reset();
    changed();
    QVERIFY(!inventory->lowStockChip()->isVisibleTo(inventory));
    screen.goToSection(DashboardSections::overview);
    overview->refresh();
    QVERIFY(!overview->lowStockButton()->isVisibleTo(overview));
}

void tst_LowStockOverview::dialogReadsAndChecksTheLevel()
{
    Fixture f;
    f.product(QStringLiteral("Rice")).reorder_level = 5;
    OwnerDashboardScreen screen(ScreenContext{f.store, f.screens});
    const PersonRecord supplier{QStringLiteral("s1"), QStringLiteral("b1"), QStringLiteral("Dangote"), QString()};

    ProductDialog edit(screen, {supplier}, f.product(QStringLiteral("Rice")));
    QCOMPARE(edit.reorderField()->text(), QStringLiteral("5"));
    ProductDialog fresh(screen, {supplier}, std::nullopt);
    QCOMPARE(fresh.reorderField()->text(), QString());

    const char *refused[] = {"-1", "2.5", "ten"};
    for (const char *typed : refused) {
        fresh.nameField()->setText(QStringLiteral("Beans"));
        fresh.reorderField()->setText(QString::fromLatin1(typed));
        fresh.save();
        QCOMPARE(fresh.errorText(), QStringLiteral("Reorder level must be a whole number, 0 or more, or empty for none."));
        QCOMPARE(f.store.catalogue().products.size(), 4);
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_LowStockOverview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_low_stock_overview.moc"
