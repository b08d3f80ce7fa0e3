// Reorder levels in the store: the low-stock rule (at or below the level; no level, no alert), the
// levels read with the products, the branch's low-stock list following a receipt, and the write a
// level change queues (the level alone, null to clear, nothing when unchanged).

#include "StoreTestBed.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace storetest;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the given list, so comparing the result with a QStringList checks the order
// as well as the members.
QStringList names(const QList<Product> &products)
{
    QStringList result;
    for (const Product &product : products)
        result << product.name;
    return result;
}

// Gives a reference into the catalogue's own product list, taking the first product of that name.
// Read it at once and look the product up again after a change, rather than keeping the reference
// across calls that alter the list.
const Product &productNamed(const AppStore &store, const QString &name)
{
    for (const Product &product : store.catalogue().products) {
        if (product.name == name)
            return product;
    }
    // qFatal does not return, so a misspelt name ends the run here and callers need no check of
    // their own.
    qFatal("no product named %s", qPrintable(name));
}

// Bodies of the recorded product updates, oldest first as the fake lists them. The method check
// leaves out the reads of the same path made while loading.
QList<QJsonObject> productPatches(const StoreFake &fake)
{
    QList<QJsonObject> patches;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path.endsWith(QStringLiteral("/rest/v1/products")) && request.method == QLatin1String("PATCH"))
            patches.append(request.json().toObject());
    }
    return patches;
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so tables, queued
// writes and recorded requests never carry over from one to the next.
class tst_LowStock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rule_data();
    void rule();
    void levelsLoadAndTheListFollowsStock();
    void settingALevelWritesItAlone();

private:
    std::unique_ptr<StoreTestBed> m_bed;
};

void tst_LowStock::init()
{
    m_bed = std::make_unique<StoreTestBed>();
}

void tst_LowStock::cleanup()
{
    m_bed.reset();
}

void tst_LowStock::rule_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("level"); // -1: none
    QTest::addColumn<bool>("low");
    QTest::newRow("below") << 3 << 5 << true;
    QTest::newRow("at") << 5 << 5 << true;
    QTest::newRow("above") << 6 << 5 << false;
    // Tells a missing level apart from level 0: the shelf is empty in this row and the next, but
    // only the next one is low.
    QTest::newRow("no level, empty shelf") << 0 << -1 << false;
    QTest::newRow("level 0, none left") << 0 << 0 << true;
    QTest::newRow("level 0, one left") << 1 << 0 << false;
    // Stock can fall below zero, and -2 is still at or below a level of 0.
    QTest::newRow("stock below zero") << -2 << 0 << true;
}

void tst_LowStock::rule()
{
    QFETCH(int, quantity);
    QFETCH(int, level);
    QFETCH(bool, low);
    Product product;
    product.quantity = quantity;
    // Level 0 is a real level and must be set. The -1 row leaves the field as a new Product has
    // it, which stands for no level.
    if (level >= 0)
        product.reorder_level = level;
    QCOMPARE(isLowStock(product), low);
}

void tst_LowStock::levelsLoadAndTheListFollowsStock()
{
    // The rows are changed before signing in, because signInAndLoad is what reads them into the
    // store.
    QMap<QString, QJsonArray> tables = shop();
    QJsonArray products = tables["products"];
    // toObject gives a copy, so the changed row has to be put back into the array, and the array
    // back into the map further down.
    QJsonObject rice = products[0].toObject(); // b1, 10 in stock
    rice.insert("reorder_level", 10);
    products[0] = rice;
    QJsonObject oil = products[1].toObject(); // b1, 4 in stock
    oil.insert("reorder_level", QJsonValue::Null);
    products[1] = oil;
    QJsonObject soap = products[2].toObject(); // b2, none in stock
    // A level that arrives as text must load as the number 5, just as the plain number does for
    // Rice.
    soap.insert("reorder_level", "5");
    products[2] = soap;
    tables["products"] = products;
    m_bed->fake.setTables(tables);
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;

    QCOMPARE(productNamed(store, "Rice").reorder_level, std::optional<int>(10));
    QCOMPARE(productNamed(store, "Oil").reorder_level, std::nullopt);
    QCOMPARE(productNamed(store, "Soap").reorder_level, std::optional<int>(5));
    // The active branch's only: Soap is low in the other branch; Oil has no level.
    QVERIFY(store.catalogue().branchUsesReorderLevels());
    // Rice is listed because its 10 in stock equals its level of 10; being at the level is enough.
    QCOMPARE(names(store.catalogue().lowStockProducts()), QStringList{"Rice"});

    // A receipt lifts Rice above its level.
    store.catalogue().addPurchase(productNamed(store, "Rice"), 1, 1000);
    // The new quantity, 10 + 1 = 11, is read straight after the call, with no wait for the
    // backend. As 11 is above 10, Rice leaves the list.
    QCOMPARE(productNamed(store, "Rice").quantity, 11);
    QVERIFY(store.catalogue().lowStockProducts().isEmpty());

    // Switching the branch is enough to change the list, without a reload: Soap has 0 in stock
    // against a level of 5.
    store.business().setActiveBranch(QStringLiteral("b2"));
    QCOMPARE(names(store.catalogue().lowStockProducts()), QStringList{"Soap"});
}

void tst_LowStock::settingALevelWritesItAlone()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    CatalogueStore &catalogue = store.catalogue();
    QVERIFY(!catalogue.branchUsesReorderLevels());
    QVERIFY(catalogue.lowStockProducts().isEmpty());
    // Copies the id out of the product, so it stays valid while the calls below change the
    // catalogue.
    const QString oilId = productNamed(store, "Oil").id; // 4 in stock
    // Set up after loading, so the counts below hold nothing but the signals of the level changes.
    QSignalSpy changed(&store, &AppStore::changed);

    catalogue.setReorderLevel(oilId, 4);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(names(catalogue.lowStockProducts()), QStringList{"Oil"});
    catalogue.setReorderLevel(oilId, 4); // unchanged: nothing
    QCOMPARE(changed.count(), 1);
    // Clamped to 0 rather than refused, so this is a second real change. With 4 in stock and level
    // 0, Oil is no longer low.
    catalogue.setReorderLevel(oilId, -3); // reads as 0
    QCOMPARE(productNamed(store, "Oil").reorder_level, std::optional<int>(0));
    QVERIFY(catalogue.lowStockProducts().isEmpty());
    catalogue.setReorderLevel(oilId, std::nullopt);
    QVERIFY(!catalogue.branchUsesReorderLevels());
    catalogue.setReorderLevel(QStringLiteral("no-such-product"), 3);
    // Three signals for five calls: to 4, to 0 and to none. The repeated 4 and the unknown id add
    // nothing.
    QCOMPARE(changed.count(), 3);

    // The store changes at once but the requests go through the write queue, so it must run empty
    // before the fake's records are read.
    QVERIFY(QCoro::waitFor(store.writes().drain(5s)));
    const QList<QJsonObject> patches = productPatches(m_bed->fake);
    QCOMPARE(patches.size(), 3);
    // QJsonObject lists its keys sorted, so this compares the whole set of fields: no name, price
    // or quantity goes along with the level.
    QCOMPARE(patches[0].keys(), (QStringList{"reorder_level", "updated_by"}));
    QCOMPARE(patches[0].value("reorder_level").toInt(), 4);
    QCOMPARE(patches[0].value("updated_by").toString(), me);
    QCOMPARE(patches[1].value("reorder_level").toInt(), 0);
    // A missing key would read as undefined, not null, so this asks for an explicit null in the
    // body, which is what clears the level.
    QVERIFY(patches[2].value("reorder_level").isNull());

    // Each update was taken, and each change is in the trail after it, from and to.
    for (const QJsonValue &product : m_bed->fake.table(QStringLiteral("products"))) {
        if (product.toObject().value("id").toString() == oilId)
            QVERIFY(product.toObject().value("reorder_level").isNull());
    }
    QStringList stored;
    // The table can hold entries from other actions, so they are picked by action before the exact
    // comparison.
    for (const QJsonValue &entry : m_bed->fake.table(QStringLiteral("audit_logs"))) {
        if (entry.toObject().value("action").toString() == QLatin1String("Reorder level changed"))
            stored << entry.toObject().value("details").toString();
    }
    QCOMPARE(stored, (QStringList{QStringLiteral("Oil \u2022 from none to 4"), QStringLiteral("Oil \u2022 from 4 to 0"),
                                  QStringLiteral("Oil \u2022 from 0 to none")}));
}

QTEST_GUILESS_MAIN(tst_LowStock)
#include "tst_low_stock.moc"
