// The till's checkout: every sale is committed to the till's own outbox first and reported
// completed at once, then sent to checkout_sale with its till-made id by the uploader, which
// retries what may pass (no connection, a failing server) and sets aside what the backend refuses
// for good, without holding up the sales behind it.
#include "ClientTestSupport.h"
#include "FakeBackend.h"
#include "LogCapture.h"

#include "core/models/CashTendered.h"
#include "core/store/AppStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;

class tst_TillStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void saleIsCompletedAtOnceAndSentWithItsId();
    void cashReceivedIsKeptAndSent();
    void unreachableBackendKeepsTheSaleAndMarksTheNextOffline();
    void refusedSaleNeedsAttentionAndDoesNotBlockTheNext();
    void outboxOutlivesTheStore();
    void cartBeyondTheTillsStockIsRefused();
    void damagedDatabaseIsSetAsideAndRebuilt();

private:
    std::unique_ptr<QTemporaryDir> m_data;
};

namespace {

const QString userId = QStringLiteral("6f1c2a10-0000-4000-8000-000000000001"); // the stored session's user
const QString businessId = QStringLiteral("6f1c2a7e-2222-4aaa-8bbb-000000000002");
const QString branchId = QStringLiteral("6f1c2a7e-3333-4aaa-8bbb-000000000003");
const QString riceId = QStringLiteral("6f1c2a7e-4444-4aaa-8bbb-000000000004");

void fillStore(AppStore &store, int stock = 3)
{
    store.business().business_id = businessId;
    store.business().branches = {BranchRecord{branchId, QStringLiteral("Main"), {}}};
    store.business().active_branch_id = branchId;
    store.session().current_user = SessionUser{userId, QStringLiteral("Cleo"), UserRole::cashier, branchId};
    Product rice;
    rice.id = riceId;
    rice.branch_id = branchId;
    rice.name = QStringLiteral("Rice 5kg");
    rice.selling_price = 4500;
    rice.cost_price = 4000;
    rice.quantity = stock;
    store.catalogue().products = {rice};
    store.till().sales.clear();
    store.local().setRetryDelays(50, 200);
    // As a load does: the lists are new, the outbox goes over them again.
    store.local().forgetOverlay();
    store.local().attach(userId, businessId);
}

QList<SalesCart::Entry> rice(int quantity)
{
    return {SalesCart::Entry{riceId, quantity}};
}

// checkout_sale answers the id it was given, as the backend does for a new or a repeated sale.
ScriptedResponse acceptSale(const RecordedRequest &request)
{
    const QString id = request.json().toObject().value(QStringLiteral("p_sale_id")).toString();
    return ScriptedResponse::json(200, "\"" + id.toUtf8() + "\"");
}

} // namespace

void tst_TillStore::init()
{
    // Every case starts with no till database at all.
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
}

void tst_TillStore::saleIsCompletedAtOnceAndSentWithItsId()
{
    QMutex mutex;
    QList<QJsonObject> checkouts; // before the server, which answers from a thread until it goes
    FakeBackend server;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path == QLatin1String("/rest/v1/rpc/checkout_sale")) {
            QMutexLocker lock(&mutex);
            checkouts.append(request.json().toObject());
            return acceptSale(request);
        }
        // Everything after the sale fails: the watermark, the reload.
        return ScriptedResponse::json(500, R"({"message":"database is restarting"})");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store);
    LogCapture log;

    const std::optional<SaleTransaction> sold =
        store.till().recordCart(rice(2), QStringLiteral("Cash"), {}, {});
    QVERIFY2(sold, "the sale is completed once the till holds it");
    QCOMPARE(sold->total(), 9000.0);
    QVERIFY(sold->waiting_upload);
    QCOMPARE(sold->id.size(), 36);
    // The till's copy is off by what was sold, and History has the sale.
    QCOMPARE(store.catalogue().productById(riceId)->quantity, 1);
    QCOMPARE(store.till().sales.size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(store.local().waitingCount(), 0, 5000);
    QMutexLocker lock(&mutex);
    QCOMPARE(checkouts.size(), 1);
    const QJsonObject params = checkouts.first();
    QCOMPARE(params.value(QStringLiteral("p_sale_id")).toString(), sold->id);
    QCOMPARE(params.value(QStringLiteral("p_recorded_offline")).toBool(), false);
    QCOMPARE(params.value(QStringLiteral("p_lines")).toArray().first().toObject().value("quantity").toInt(), 2);
    QVERIFY(QDateTime::fromString(params.value(QStringLiteral("p_sold_at")).toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(!params.contains(QStringLiteral("p_seller_id")));
    // Sent, but the refresh failed: the sale stays in the lists (not counted twice in the stock)
    // until a refresh brings the backend's copy.
    QCOMPARE(store.catalogue().productById(riceId)->quantity, 1);
    QCOMPARE(store.till().sales.size(), 1);
    QVERIFY(!store.till().sales.first().waiting_upload);
    QVERIFY(log.lines().filter(QStringLiteral("checkout failed")).isEmpty());
}

void tst_TillStore::cashReceivedIsKeptAndSent()
{
    QMutex mutex;
    QList<QJsonObject> checkouts;
    FakeBackend server;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path == QLatin1String("/rest/v1/rpc/checkout_sale")) {
            QMutexLocker lock(&mutex);
            checkouts.append(request.json().toObject());
            return acceptSale(request);
        }
        return ScriptedResponse::json(500, R"({"message":"database is restarting"})");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store, 5);

    // Less than the total (by a cent), or cash with another method: refused, nothing kept.
    QVERIFY(!store.till().recordCart(rice(2), QStringLiteral("Cash"), {}, {}, 8999.99));
    QVERIFY(!store.till().recordCart(rice(2), QStringLiteral("Card / POS"), {}, {}, 10000.0));
    QCOMPARE(store.local().outbox().size(), 0);

    const std::optional<SaleTransaction> tendered =
        store.till().recordCart(rice(2), QStringLiteral("Cash"), {}, {}, 10000.0);
    QVERIFY(tendered);
    QCOMPARE(tendered->cash_received, std::optional<double>(10000.0));
    QCOMPARE(CashTendered::changeGiven(*tendered), std::optional<double>(1000.0));
    const std::optional<SaleTransaction> exact = store.till().recordCart(rice(1), QStringLiteral("Cash"), {}, {});
    QVERIFY(exact);
    QVERIFY(!exact->cash_received);

    QTRY_COMPARE_WITH_TIMEOUT(store.local().waitingCount(), 0, 5000);
    {
        QMutexLocker lock(&mutex);
        QCOMPARE(checkouts.size(), 2);
        QCOMPARE(checkouts[0].value(QStringLiteral("p_cash_received")).toDouble(), 10000.0);
        QVERIFY(!checkouts[1].contains(QStringLiteral("p_cash_received")));
    }
    // The till's database keeps it as it keeps the rest of the sale.
    SaleOutbox book(store.local().database());
    const std::optional<QList<OutboxSale>> kept = book.all();
    QVERIFY(kept && kept->size() == 2);
    QCOMPARE(kept->at(0).cash_received, std::optional<double>(10000.0));
    QVERIFY(!kept->at(1).cash_received);
}

void tst_TillStore::unreachableBackendKeepsTheSaleAndMarksTheNextOffline()
{
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())),
                             storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store);
    LogCapture log;

    QVERIFY(store.till().recordCart(rice(1), QStringLiteral("Cash"), {}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(!store.local().online(), 5000);
    QCOMPARE(store.local().waitingCount(), 1);
    const auto second = store.till().recordCart(rice(1), QStringLiteral("Credit"), QStringLiteral("Ada"),
                                                QStringLiteral("0803 111 2222"));
    QVERIFY(second);
    QCOMPARE(second->credit_customer_name, QStringLiteral("Ada"));
    QCOMPARE(store.local().waitingCount(), 2);
    QCOMPARE(store.catalogue().productById(riceId)->quantity, 1);

    const QList<OutboxSale> outbox = store.local().outbox();
    QCOMPARE(outbox.size(), 2);
    QVERIFY(!outbox[0].recorded_offline);
    QVERIFY2(outbox[1].recorded_offline, "a sale rung up without a connection is sent as offline");
    QCOMPARE(outbox[1].customer_phone, QStringLiteral("0803 111 2222"));
    QCOMPARE(outbox[1].new_customer_id.size(), 36); // the customer's id, made on the till
    QVERIFY(outbox[0].new_customer_id.isEmpty());
}

void tst_TillStore::refusedSaleNeedsAttentionAndDoesNotBlockTheNext()
{
    QMutex mutex;
    QStringList refused;
    QStringList accepted;
    FakeBackend server;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path != QLatin1String("/rest/v1/rpc/checkout_sale"))
            return ScriptedResponse::json(500, R"({"message":"down"})");
        QMutexLocker lock(&mutex);
        const QString id = request.json().toObject().value(QStringLiteral("p_sale_id")).toString();
        if (refused.isEmpty() || refused.contains(id)) {
            refused.append(id);
            return ScriptedResponse::json(400, R"({"code":"P0001","message":"product not found"})");
        }
        accepted.append(id);
        return acceptSale(request);
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store);

    const auto first = store.till().recordCart(rice(1), QStringLiteral("Cash"), {}, {});
    QTRY_COMPARE_WITH_TIMEOUT(store.local().attentionCount(), 1, 5000);
    const auto second = store.till().recordCart(rice(1), QStringLiteral("Card / POS"), {}, {});
    QTRY_COMPARE_WITH_TIMEOUT(store.local().waitingCount(), 0, 5000);
    {
        QMutexLocker lock(&mutex);
        QCOMPARE(accepted, QStringList{second->id});
    }
    const QList<OutboxSale> attention = store.local().attentionSales();
    QCOMPARE(attention.size(), 1);
    QCOMPARE(attention.first().id, first->id);
    QVERIFY(!attention.first().reason.isEmpty());
    QVERIFY(store.local().online());

    // Tried again on request; refused again, it stays.
    store.local().retry(first->id);
    QTRY_COMPARE_WITH_TIMEOUT(store.local().attentionCount(), 1, 5000);
    QMutexLocker lock(&mutex);
    QCOMPARE(refused.size(), 2);
}

void tst_TillStore::outboxOutlivesTheStore()
{
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())),
                             storedSession("access", "refresh", 3600));
    QString saleId;
    {
        AppStore store(*client);
        fillStore(store);
        const auto sold = store.till().recordCart(rice(2), QStringLiteral("Cash"), {}, {});
        QVERIFY(sold);
        saleId = sold->id;
    }
    // Next run: the same user and business find the sale waiting, laid over the lists.
    AppStore store(*client);
    fillStore(store);
    QCOMPARE(store.local().waitingCount(), 1);
    QCOMPARE(store.till().sales.size(), 1);
    QCOMPARE(store.till().sales.first().id, saleId);
    QVERIFY(store.till().sales.first().waiting_upload);
    QCOMPARE(store.catalogue().productById(riceId)->quantity, 1);
    QCOMPARE(store.local().database().integrityCheck(), QStringLiteral("ok"));

    // The file is the owner's alone.
    const QFileInfo file(store.local().database().path());
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                   | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // Signing out closes it and leaves the sale on disk.
    store.clearLocal();
    QVERIFY(!store.local().attached());
    QVERIFY(QFileInfo::exists(file.filePath()));
}

void tst_TillStore::cartBeyondTheTillsStockIsRefused()
{
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())),
                             storedSession("access", "refresh", 3600));
    AppStore store(*client);
    fillStore(store, 2);
    QVERIFY(store.till().recordCart(rice(2), QStringLiteral("Cash"), {}, {}));
    // The units of the waiting sale are gone from the till's copy: they cannot be sold again.
    QVERIFY(!store.till().recordCart(rice(1), QStringLiteral("Cash"), {}, {}));
    // Nor a credit sale without its customer.
    fillStore(store, 5);
    QVERIFY(!store.till().recordCart(rice(1), QStringLiteral("Credit"), QStringLiteral("Ada"), {}));
    QCOMPARE(store.local().outbox().size(), 1);
}

void tst_TillStore::damagedDatabaseIsSetAsideAndRebuilt()
{
    const QString path = LocalDatabase::fileFor(LocalDatabase::folder(), userId, businessId);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("SQLite format 3") + QByteArray(4096, '\x5a'));
    }
    LocalDatabase database;
    QVERIFY2(database.open(userId, businessId), qPrintable(database.error()));
    QCOMPARE(database.integrityCheck(), QStringLiteral("ok"));
    const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QSqlQuery version(database.db());
    QVERIFY(version.exec(QStringLiteral("pragma user_version")) && version.next());
    QCOMPARE(version.value(0).toInt(), LocalDatabase::schemaVersion);
    QVERIFY(version.exec(QStringLiteral("pragma journal_mode")) && version.next());
    QCOMPARE(version.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(version.exec(QStringLiteral("pragma synchronous")) && version.next());
    QCOMPARE(version.value(0).toInt(), 2); // FULL
    database.close();

    // A file of the first version is moved forward, its sales kept.
    const QString older = QFileInfo(path).absolutePath() + QStringLiteral("/older.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(older);
        QVERIFY(db.open());
        QSqlQuery make(db);
        QVERIFY(make.exec(QStringLiteral("create table outbox_sales (seq integer primary key autoincrement, id text not null unique,"
                                         " user_id text not null, business_id text not null, branch_id text not null,"
                                         " cashier_name text not null default '', payment_method text not null,"
                                         " customer_id text not null default '', customer_name text not null default '',"
                                         " customer_phone text not null default '', sold_at text not null,"
                                         " recorded_offline integer not null default 0, state text not null default 'waiting',"
                                         " reason text not null default '', attempts integer not null default 0)")));
        QVERIFY(make.exec(QStringLiteral("insert into outbox_sales (id, user_id, business_id, branch_id, payment_method, sold_at)"
                                         " values ('s1', 'u', 'b', 'br', 'Cash', '2026-12-18T10:00:00.000Z')")));
        QVERIFY(make.exec(QStringLiteral("pragma user_version = 1")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    LocalDatabase moved;
    QVERIFY2(moved.open(older), qPrintable(moved.error()));
    QSqlQuery check(moved.db());
    QVERIFY(check.exec(QStringLiteral("select id, new_customer_id, cash_received from outbox_sales")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("s1"));
    QCOMPARE(check.value(1).toString(), QString(""));
    QVERIFY(check.value(2).isNull());

    // Ids that are no UUIDs never become a path.
    QVERIFY(LocalDatabase::fileFor(QStringLiteral("/tmp"), QStringLiteral("../x"), businessId).isEmpty());
}

QTEST_GUILESS_MAIN(tst_TillStore)
#include "tst_till_store.moc"
