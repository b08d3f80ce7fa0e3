// The catalogue's operations on memory: prices written as the shortest number text, the audit
// texts of product edits and stock receipts, the stock a receipt and a correction leave, the
// refusal of a correction below zero, and what each queues for the backend (a stock change goes
// as an amount to add, never as a total).

#include "StoreTestBed.h"

#include "core/store/catalogue/NumberText.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace ledgora;
using namespace storetest;
using namespace std::chrono_literals;

namespace {

// The requests to a path other than reads.
QList<RecordedRequest> requestsTo(const StoreFake &fake, const QString &pathEnd)
{
    QList<RecordedRequest> seen;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path.endsWith(pathEnd) && request.method != QLatin1String("GET"))
            seen.append(request);
    }
    return seen;
}

// The requests that wrote to a table (anything but a read).
int writesTo(const StoreFake &fake, const QString &table)
{
    int count = 0;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path.endsWith(QStringLiteral("/rest/v1/") + table) && request.method != QLatin1String("GET"))
            ++count;
    }
    return count;
}

const Product &productNamed(const AppStore &store, const QString &name)
{
    for (const Product &product : store.catalogue().products) {
        if (product.name == name)
            return product;
    }
    qFatal("no product named %s", qPrintable(name));
}

} // namespace

class tst_CatalogueStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void shortestNumberText_data();
    void shortestNumberText();

    void productsAddEditDelete();
    void stockReceiptGoesAsAnAmount();
    void correctionMovesByTheDifference();
    void correctionBelowZeroChangesNothing();
    void refusedStockChangeLeavesNoEntry_data();
    void refusedStockChangeLeavesNoEntry();
    void productChangeStoresItsEntryOnceStored_data();
    void productChangeStoresItsEntryOnceStored();
    void nothingWithoutSession();
    void suppliersCustomersExpenses();

private:
    void drain();
    std::unique_ptr<StoreTestBed> m_bed;
};

void tst_CatalogueStore::init()
{
    m_bed = std::make_unique<StoreTestBed>();
}

void tst_CatalogueStore::cleanup()
{
    m_bed.reset();
}

void tst_CatalogueStore::drain()
{
    QVERIFY(QCoro::waitFor(m_bed->store.writes().drain(5s)));
}

void tst_CatalogueStore::shortestNumberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1500.0 << "1500.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("negative") << -2.75 << "-2.75";
    QTest::newRow("smallest plain") << 0.000001 << "0.000001";
    QTest::newRow("below 1e-6") << 1e-7 << "1e-7";
    QTest::newRow("small with digits") << 1.5e-7 << "1.5e-7";
    QTest::newRow("money limit") << 1e12 << "1000000000000.0";
    QTest::newRow("large with cents") << 123456789.99 << "123456789.99";
    QTest::newRow("largest plain") << 1e20 << "100000000000000000000.0";
    QTest::newRow("from 1e21") << 1e21 << "1e+21";
    QTest::newRow("huge") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NaN";
}

void tst_CatalogueStore::shortestNumberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ledgora::shortestNumberText(value), text);
    if (std::isfinite(value))
        QCOMPARE(text.toDouble(), value); // reads back to the same double
}

void tst_CatalogueStore::productsAddEditDelete()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    CatalogueStore &catalogue = store.catalogue();
    const PersonRecord dangote = catalogue.branchSuppliers().first();
    QSignalSpy changed(&store, &AppStore::changed);
    const qsizetype auditBefore = store.auditTrail().audit_logs.size();

    catalogue.addProduct(QStringLiteral("Sugar"), QString(), QStringLiteral("6009"), dangote, 1500, 2000,
                         QStringLiteral("/pics/sugar.png"));
    QCOMPARE(changed.count(), 1);
    const Product added = productNamed(store, QStringLiteral("Sugar"));
    QCOMPARE(added.quantity, 0);
    QCOMPARE(added.branch_id, QStringLiteral("b1"));
    QCOMPARE(added.supplier_name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(store.auditTrail().audit_logs.last().action, QStringLiteral("Product created"));
    QCOMPARE(store.auditTrail().audit_logs.last().details, QStringLiteral("Sugar \u2022 Supplier: Dangote Ltd"));

    PersonRecord other = dangote;
    other.id = QStringLiteral("s9");
    other.name = QStringLiteral("Olam");
    catalogue.updateProduct(added, QStringLiteral("Sugar"), QStringLiteral("SG-1"), QStringLiteral("6009"), other,
                            1600, 2000, QStringLiteral("/pics/sugar.png"));
    const Product edited = productNamed(store, QStringLiteral("Sugar"));
    QCOMPARE(edited.id, added.id);
    QCOMPARE(edited.supplier_id, QStringLiteral("s9"));
    QCOMPARE(edited.cost_price, 1600.0);
    QCOMPARE(store.auditTrail().audit_logs.last().action, QStringLiteral("Product edited"));
    QCOMPARE(store.auditTrail().audit_logs.last().details,
             QStringLiteral("Before: Sugar; SKU ; cost 1500.0; price 2000.0; supplier Dangote Ltd | "
                            "After: Sugar; SKU SG-1; cost 1600.0; price 2000.0; supplier Olam"));

    catalogue.deleteProduct(productNamed(store, QStringLiteral("Oil")));
    QCOMPARE(store.auditTrail().audit_logs.last().action, QStringLiteral("Product deleted"));
    QCOMPARE(store.auditTrail().audit_logs.last().details, QStringLiteral("Oil \u2022 SKU  \u2022 Stock 4"));
    for (const Product &product : catalogue.products)
        QVERIFY(product.name != QLatin1String("Oil"));
    QCOMPARE(store.auditTrail().audit_logs.size(), auditBefore + 3);
    QCOMPARE(changed.count(), 3);

    drain();
    // The insert carries stock 0, the photo path and the user; the edit sends every column.
    const QList<RecordedRequest> inserts = requestsTo(m_bed->fake, QStringLiteral("/rest/v1/products"));
    QCOMPARE(inserts.size(), 3);
    const QJsonObject row = inserts[0].json().toObject();
    QCOMPARE(inserts[0].method, QStringLiteral("POST"));
    QCOMPARE(row.value("quantity").toInt(), 0);
    QCOMPARE(row.value("photo_url").toString(), QStringLiteral("/pics/sugar.png"));
    QCOMPARE(row.value("created_by").toString(), me);
    QCOMPARE(row.value("supplier_id").toString(), dangote.id);
    QCOMPARE(inserts[1].method, QStringLiteral("PATCH"));
    QVERIFY(inserts[1].query.contains(QStringLiteral("id=eq.") + added.id));
    const QJsonObject values = inserts[1].json().toObject();
    QCOMPARE(values.keys(), (QStringList{"barcode", "cost_price", "name", "photo_url", "selling_price", "sku",
                                         "supplier_id", "updated_by"}));
    QCOMPARE(inserts[2].method, QStringLiteral("DELETE"));
}

void tst_CatalogueStore::stockReceiptGoesAsAnAmount()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    const Product rice = productNamed(store, QStringLiteral("Rice")); // 10 in stock at cost 1000
    store.catalogue().addPurchase(rice, 10, 1250.5);

    QCOMPARE(productNamed(store, QStringLiteral("Rice")).quantity, 20);
    QCOMPARE(productNamed(store, QStringLiteral("Rice")).cost_price, 1250.5);
    const PurchaseRecord receipt = store.catalogue().purchases.last();
    QCOMPARE(receipt.product_id, rice.id);
    QCOMPARE(receipt.supplier_name, QStringLiteral("Dangote Ltd"));
    QCOMPARE(receipt.quantity, 10);
    QCOMPARE(store.catalogue().latestPurchaseFor(rice.id)->id, receipt.id);
    QCOMPARE(store.auditTrail().audit_logs.last().action, QStringLiteral("Stock received"));
    QCOMPARE(store.auditTrail().audit_logs.last().details,
             QStringLiteral("Rice +10 from Dangote Ltd at 1250.5 each"));

    drain();
    const QList<RecordedRequest> calls = requestsTo(m_bed->fake, QStringLiteral("/rpc/receive_stock"));
    QCOMPARE(calls.size(), 1);
    const QJsonObject params = calls[0].json().toObject();
    QCOMPARE(params.keys(), (QStringList{"p_product_id", "p_purchase_id", "p_quantity", "p_unit_cost"}));
    QCOMPARE(params.value("p_purchase_id").toString(), receipt.id);
    QCOMPARE(params.value("p_product_id").toString(), rice.id);
    QCOMPARE(params.value("p_quantity").toInt(), 10);
    QCOMPARE(params.value("p_unit_cost").toDouble(), 1250.5);
    // No stock total is ever written to the product row; the receipt row goes with the procedure.
    QCOMPARE(writesTo(m_bed->fake, QStringLiteral("products")), 0);
    QCOMPARE(writesTo(m_bed->fake, QStringLiteral("purchases")), 0);

    // A product of another branch, or a quantity of 0, receives nothing.
    const qsizetype receipts = store.catalogue().purchases.size();
    store.catalogue().addPurchase(productNamed(store, QStringLiteral("Soap")), 5, 1);
    store.catalogue().addPurchase(rice, 0, 1);
    QCOMPARE(store.catalogue().purchases.size(), receipts);
}

void tst_CatalogueStore::correctionMovesByTheDifference()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    const Product rice = productNamed(store, QStringLiteral("Rice"));      // stock 10
    const PurchaseRecord r1 = *store.catalogue().latestPurchaseFor(rice.id); // 5 received at 1000
    store.catalogue().updatePurchase(r1, rice, 2, 900);

    QCOMPARE(productNamed(store, QStringLiteral("Rice")).quantity, 7);
    QCOMPARE(productNamed(store, QStringLiteral("Rice")).cost_price, 900.0);
    const PurchaseRecord corrected = store.catalogue().purchases.first();
    QCOMPARE(corrected.id, r1.id);
    QCOMPARE(corrected.quantity, 2);
    QCOMPARE(corrected.unit_cost, 900.0);
    QCOMPARE(corrected.created_at, r1.created_at);
    QCOMPARE(store.auditTrail().audit_logs.last().action, QStringLiteral("Stock receipt edited"));
    QCOMPARE(store.auditTrail().audit_logs.last().details, QStringLiteral("Rice: 5 -> 2 at 900.0 each"));

    drain();
    const QList<RecordedRequest> calls = requestsTo(m_bed->fake, QStringLiteral("/rpc/correct_stock_receipt"));
    QCOMPARE(calls.size(), 1);
    const QJsonObject params = calls[0].json().toObject();
    QCOMPARE(params.keys(), (QStringList{"p_purchase_id", "p_quantity", "p_unit_cost"}));
    QCOMPARE(params.value("p_purchase_id").toString(), r1.id);
    QCOMPARE(params.value("p_quantity").toInt(), 2);
    QCOMPARE(params.value("p_unit_cost").toDouble(), 900.0);
}

void tst_CatalogueStore::correctionBelowZeroChangesNothing()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    Product *rice = store.catalogue().productById(QStringLiteral("p1"));
    rice->quantity = 2; // 5 received, 3 sold since
    const PurchaseRecord r1 = *store.catalogue().latestPurchaseFor(rice->id);
    const Product before = *rice;
    const qsizetype receipts = store.catalogue().purchases.size();
    const qsizetype audit = store.auditTrail().audit_logs.size();
    QSignalSpy changed(&store, &AppStore::changed);

    store.catalogue().updatePurchase(r1, before, 1, 700); // 2 + 1 - 5 = -2

    QCOMPARE(store.catalogue().productById(QStringLiteral("p1"))->quantity, 2);
    QCOMPARE(store.catalogue().productById(QStringLiteral("p1"))->cost_price, before.cost_price);
    QCOMPARE(store.catalogue().purchases.size(), receipts);
    QCOMPARE(store.catalogue().purchases.first().quantity, 5);
    QCOMPARE(store.catalogue().purchases.first().unit_cost, r1.unit_cost);
    QCOMPARE(store.auditTrail().audit_logs.size(), audit);
    QCOMPARE(changed.count(), 0);
    QVERIFY(store.writes().isIdle());

    // A receipt of another product, or of another branch, is not corrected either.
    store.catalogue().updatePurchase(r1, productNamed(store, QStringLiteral("Oil")), 5, 1);
    QCOMPARE(store.catalogue().purchases.first().quantity, 5);
    QVERIFY(store.writes().isIdle());
}

void tst_CatalogueStore::refusedStockChangeLeavesNoEntry_data()
{
    QTest::addColumn<bool>("correction");
    QTest::addColumn<QString>("action");
    QTest::newRow("receipt") << false << "Stock received";
    QTest::newRow("correction") << true << "Stock receipt edited";
}

// The entry describing a stock change is stored after the change and only when the backend took
// it; a refusal reloads, which leaves neither the change nor its entry in memory.
void tst_CatalogueStore::refusedStockChangeLeavesNoEntry()
{
    QFETCH(bool, correction);
    QFETCH(QString, action);
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    const Product rice = productNamed(store, QStringLiteral("Rice")); // stock 10
    const QString procedure = correction ? QStringLiteral("/rpc/correct_stock_receipt")
                                         : QStringLiteral("/rpc/receive_stock");
    const auto change = [&] {
        if (correction)
            store.catalogue().updatePurchase(*store.catalogue().latestPurchaseFor(rice.id), rice, 2, 900);
        else
            store.catalogue().addPurchase(rice, 4, 900);
        QCOMPARE(store.auditTrail().audit_logs.last().action, action); // on screen at once
    };

    // Accepted: the procedure first, then the entry.
    m_bed->fake.clearRequests();
    change();
    drain();
    QStringList order;
    for (const RecordedRequest &request : m_bed->fake.requests()) {
        if (request.method != QLatin1String("GET"))
            order << request.path.section(QLatin1Char('/'), -2);
    }
    QCOMPARE(order, (QStringList{procedure.mid(1), QStringLiteral("v1/audit_logs")}));

    // Refused: no entry is written, and the reload shows the backend's stock and history again.
    const qsizetype entriesBefore = m_bed->fake.table(QStringLiteral("audit_logs")).size();
    m_bed->fake.refuse(QStringLiteral("/rest/v1") + procedure, 400,
                       R"({"message":"insufficient stock","code":"P0001"})");
    change();
    drain();
    QCOMPARE(m_bed->fake.table(QStringLiteral("audit_logs")).size(), entriesBefore);
    QCOMPARE(productNamed(store, QStringLiteral("Rice")).quantity, 10); // the fake keeps its stock
    const qsizetype shown = std::count_if(store.auditTrail().audit_logs.cbegin(), store.auditTrail().audit_logs.cend(),
                                          [&action](const AuditRecord &entry) { return entry.action == action; });
    QCOMPARE(shown, qsizetype(1)); // the accepted change's entry only
}

void tst_CatalogueStore::productChangeStoresItsEntryOnceStored_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action");
    QTest::newRow("add") << "add" << "Product created";
    QTest::newRow("edit") << "edit" << "Product edited";
    QTest::newRow("delete") << "delete" << "Product deleted";
    QTest::newRow("reorder level") << "level" << "Reorder level changed";
}

// A product change is stored first and its entry after it, only once the backend took the change;
// a refusal (an error for an insert; no row changed for an update or delete, as row security
// answers) leaves no entry, and the reload puts the backend's products and trail back.
void tst_CatalogueStore::productChangeStoresItsEntryOnceStored()
{
    QFETCH(QString, change);
    QFETCH(QString, action);
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    StoreFake &fake = m_bed->fake;
    const PersonRecord dangote = store.catalogue().branchSuppliers().first();
    const auto apply = [&](const QString &productName) {
        CatalogueStore &catalogue = store.catalogue();
        if (change == QLatin1String("add")) {
            catalogue.addProduct(productName, QString(), QString(), dangote, 10, 12, std::nullopt);
        } else {
            const Product product = productNamed(store, QStringLiteral("Rice"));
            if (change == QLatin1String("edit"))
                catalogue.updateProduct(product, productName, QStringLiteral("R-2"), QString(), dangote, 1100, 1600,
                                        std::nullopt);
            else if (change == QLatin1String("delete"))
                catalogue.deleteProduct(product);
            else
                catalogue.setReorderLevel(product.id, product.reorder_level.value_or(0) + 3);
        }
        QCOMPARE(store.auditTrail().audit_logs.last().action, action); // on screen at once
    };
    const auto entriesStored = [&] {
        qsizetype n = 0;
        for (const QJsonValue &entry : fake.table(QStringLiteral("audit_logs")))
            n += entry.toObject().value(QStringLiteral("action")).toString() == action;
        return n;
    };

    // Accepted: the change is in the backend's table, then its entry.
    fake.clearRequests();
    apply(QStringLiteral("Basmati"));
    drain();
    QStringList order;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.method != QLatin1String("GET"))
            order << request.method + QLatin1Char(' ') + request.path.section(QLatin1Char('/'), -1);
    }
    const QString write = change == QLatin1String("add") ? QStringLiteral("POST products")
                          : change == QLatin1String("delete") ? QStringLiteral("DELETE products")
                                                              : QStringLiteral("PATCH products");
    QCOMPARE(order, (QStringList{write, QStringLiteral("POST audit_logs")}));
    QCOMPARE(entriesStored(), qsizetype(1));
    const QJsonArray products = fake.table(QStringLiteral("products"));
    const bool riceStored = std::any_of(products.begin(), products.end(), [](const QJsonValue &p) {
        return p.toObject().value(QStringLiteral("id")).toString() == QLatin1String("p1");
    });
    QCOMPARE(riceStored, change != QLatin1String("delete"));

    // Rice as it was, in the backend and in memory.
    QJsonArray kept;
    for (const QJsonValue &p : fake.table(QStringLiteral("products"))) {
        if (p.toObject().value(QStringLiteral("id")).toString() != QLatin1String("p1"))
            kept.append(p);
    }
    kept.append(row({{"id", "p1"}, {"branch_id", "b1"}, {"supplier_id", "s1"}, {"name", "Rice"},
                     {"cost_price", 1000}, {"selling_price", 1500}, {"quantity", 10}}));
    fake.setTable(QStringLiteral("products"), kept);
    QCoro::waitFor(store.workspace().loadWorkspace());

    // Refused: no entry is stored, and the reload shows the backend's products and trail again.
    if (change == QLatin1String("add")) {
        fake.refuse(QStringLiteral("/rest/v1/products"), 403,
                    R"({"message":"new row violates row-level security policy","code":"42501"})",
                    QStringLiteral("POST"));
    } else {
        // Readable but not this user's to change, as row security has it: no row changes.
        fake.refuse(QStringLiteral("id=eq.p1"), 200, "[]");
    }
    apply(QStringLiteral("Jasmine"));
    drain();
    fake.clearRefusals();
    QCOMPARE(entriesStored(), qsizetype(1));
    const qsizetype shown = std::count_if(store.auditTrail().audit_logs.cbegin(), store.auditTrail().audit_logs.cend(),
                                          [&action](const AuditRecord &entry) { return entry.action == action; });
    QCOMPARE(shown, qsizetype(1)); // the accepted change's entry only
    for (const Product &product : store.catalogue().products)
        QVERIFY(product.name != QLatin1String("Jasmine"));
}

void tst_CatalogueStore::nothingWithoutSession()
{
    // Loaded, then the client's session is gone: the store empties itself (a dashboard never
    // writes without a session), and the operations, given the records held before, change and
    // send nothing.
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    const QList<Product> products = store.catalogue().products;
    const PersonRecord supplier = store.catalogue().branchSuppliers().first();
    QCoro::waitFor(m_bed->client.signOut());
    QTRY_VERIFY(!store.session().current_user);
    store.catalogue().addProduct(QStringLiteral("Salt"), QString(), QString(), supplier, 1, 2, std::nullopt);
    store.catalogue().updateProduct(products.first(), QStringLiteral("Renamed"), QString(), QString(), supplier, 1,
                                    2, std::nullopt);
    store.catalogue().addPurchase(products.first(), 3, 1);
    store.catalogue().addSupplier(QStringLiteral("Olam"), QString());
    store.catalogue().addExpense(QStringLiteral("Fuel"), 10);
    store.customers().addCustomer(QStringLiteral("Bola"), QString());
    QVERIFY(store.catalogue().products.isEmpty());
    QVERIFY(store.catalogue().purchases.isEmpty());
    QVERIFY(store.catalogue().suppliers.isEmpty());
    QVERIFY(store.catalogue().expenses.isEmpty());
    QVERIFY(store.customers().customers.isEmpty());
    QVERIFY(store.auditTrail().audit_logs.isEmpty());
    QVERIFY(store.writes().isIdle());
}

void tst_CatalogueStore::suppliersCustomersExpenses()
{
    m_bed->signInAndLoad();
    AppStore &store = m_bed->store;
    QSignalSpy changed(&store, &AppStore::changed);
    const qsizetype audit = store.auditTrail().audit_logs.size();

    store.catalogue().addSupplier(QStringLiteral("  Olam  "), QStringLiteral(" 0803 "));
    store.customers().addCustomer(QStringLiteral("Bola "), QString());
    store.catalogue().addExpense(QStringLiteral("Fuel"), 0);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(store.catalogue().suppliers.last().name, QStringLiteral("Olam"));
    QCOMPARE(store.catalogue().suppliers.last().phone, QStringLiteral("0803"));
    QCOMPARE(store.catalogue().suppliers.last().branch_id, QStringLiteral("b1"));
    QCOMPARE(store.customers().customers.last().name, QStringLiteral("Bola"));
    QCOMPARE(store.catalogue().expenses.last().amount, 0.0);
    QCOMPARE(store.auditTrail().audit_logs.size(), audit); // none of them is audited

    drain();
    const QJsonArray suppliers = m_bed->fake.table(QStringLiteral("suppliers"));
    const QJsonObject supplier = suppliers.last().toObject();
    QCOMPARE(supplier.value("name").toString(), QStringLiteral("Olam"));
    QCOMPARE(supplier.value("created_by").toString(), me);
    QCOMPARE(supplier.value("business_id").toString(), QStringLiteral("biz"));
    QCOMPARE(m_bed->fake.table(QStringLiteral("customers")).last().toObject().value("phone").toString(), QString());
    const QJsonObject expense = m_bed->fake.table(QStringLiteral("expenses")).last().toObject();
    QCOMPARE(expense.value("title").toString(), QStringLiteral("Fuel"));
    QVERIFY(!expense.contains("created_at")); // the backend's time
}

QTEST_GUILESS_MAIN(tst_CatalogueStore)
#include "tst_catalogue_store.moc"
