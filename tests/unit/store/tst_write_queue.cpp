// The write guard and its ordered queue: failures logged as before, one write at a time in the
// order queued, against a scripted backend on loopback where the order matters.

#include "LogCapture.h"
#include "StoreTestBed.h"

#include "core/models/AppError.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace storetest;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> writeThatFails(QString message)
{
    co_await QCoro::sleepFor(2ms);
    throw BackendError(BackendError::Kind::Database, message, QStringLiteral("42501"));
}

QCoro::Task<void> writeThatSucceeds()
{
    co_await QCoro::sleepFor(2ms);
}

QCoro::Task<QJsonArray> writeChanging(QJsonArray rows)
{
    co_await QCoro::sleepFor(2ms);
    co_return rows;
}

bool drained(AppStore &store)
{
    return QCoro::waitFor(store.writes().drain(10s));
}

// The requests to REST tables (not reads), as "METHOD /rest/v1/table".
QStringList writesSeen(const StoreFake &fake)
{
    QStringList seen;
    for (const RecordedRequest &request : fake.requests()) {
        // The watermark a load asks for first is a read, though it goes as a POST.
        if (request.path.startsWith(QLatin1String("/rest/v1/")) && request.method != QLatin1String("GET")
            && request.path != QLatin1String("/rest/v1/rpc/sync_business_watermark"))
            seen.append(request.method + QLatin1Char(' ') + request.path);
    }
    return seen;
}

qint64 arrivalOf(const StoreFake &fake, const QString &path)
{
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path == path && request.method != QLatin1String("GET"))
            return request.receivedAtMs;
    }
    return -1;
}

AppStore::Write insertInto(AppStore &store, const char *table, QJsonObject row)
{
    BackendClient &client = store.client();
    const QString name = QString::fromLatin1(table);
    return [&client, name, row] { return client.insert(name, row); };
}

} // namespace

class tst_WriteQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void guardLogsFailedWrites();
    void guardWithoutSessionDoesNotReload();
    void drainGivesUpAfterItsLimit();
    void writesInQuickSuccessionArriveInOrder();
    void failureInTheMiddleIsLoggedAndTheRestGo();
    void reloadAfterFailureRunsBeforeTheNextWrite();

private:
    std::unique_ptr<StoreTestBed> m_bed;
};

void tst_WriteQueue::init()
{
    m_bed = std::make_unique<StoreTestBed>();
}

void tst_WriteQueue::cleanup()
{
    m_bed.reset();
}

void tst_WriteQueue::guardLogsFailedWrites()
{
    AppStore &store = m_bed->store;
    QSignalSpy changed(&store, &AppStore::changed);
    LogCapture log;

    store.guard(AppStore::Write([] { return writeThatFails(QStringLiteral("permission denied for table products")); }));
    store.guard(AppStore::Write([] { return writeThatSucceeds(); }));
    // An update that row security refused returns no rows and no error: a failure all the same.
    store.guard(AppStore::RowsWrite([] { return writeChanging(QJsonArray()); }));
    store.guard(AppStore::RowsWrite([] { return writeChanging(QJsonArray{QJsonObject{{"id", "p1"}}}); }));
    // A write that fails before its first wait is caught too.
    store.guard(AppStore::Write([]() -> QCoro::Task<void> { throw AppError(QStringLiteral("bad row")); }));
    QCOMPARE(store.writes().pending(), 5);
    QVERIFY(drained(store));

    QCOMPARE(log.lines().size(), 3);
    QCOMPARE(log.lines().at(0),
             QStringLiteral("Ledgora Supabase write failed: PostgrestException(message: permission "
                            "denied for table products, code: 42501, details: null, hint: null)"));
    QVERIFY(log.lines().at(1).startsWith(QStringLiteral("Ledgora Supabase write failed: The write changed no rows")));
    QCOMPARE(log.lines().at(2), QStringLiteral("Ledgora Supabase write failed: bad row"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(store.writes().isIdle());
}

void tst_WriteQueue::guardWithoutSessionDoesNotReload()
{
    AppStore &store = m_bed->store;
    store.business().business_name = QStringLiteral("kept");
    QSignalSpy changed(&store, &AppStore::changed);
    LogCapture log;
    store.guard(AppStore::Write([] { return writeThatFails(QStringLiteral("refused")); }), true);
    QVERIFY(drained(store));
    // A reload without a session would have cleared the store and notified.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(store.business().business_name, QStringLiteral("kept"));
    QCOMPARE(log.lines().size(), 1);
}

void tst_WriteQueue::drainGivesUpAfterItsLimit()
{
    WriteQueue queue;
    QVERIFY(QCoro::waitFor(queue.drain(0ms))); // nothing queued
    queue.enqueue([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(300ms); });
    queue.enqueue([]() -> QCoro::Task<void> { co_return; });
    QCOMPARE(queue.pending(), 2);
    QVERIFY(!QCoro::waitFor(queue.drain(50ms)));
    QVERIFY(QCoro::waitFor(queue.drain(5s)));
    QCOMPARE(queue.pending(), 0);
}

void tst_WriteQueue::writesInQuickSuccessionArriveInOrder()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    // The supplier's answer takes long: a product sent beside it would reach the backend first.
    constexpr int supplierAnswerMs = 300;
    m_bed->fake.setSlowTable(QStringLiteral("suppliers"), supplierAnswerMs);
    m_bed->fake.clearRequests();

    store.guard(insertInto(store, "suppliers", row({{"id", "s9"}, {"branch_id", "b1"}, {"name", "Flour Mills"}})),
                false, QStringLiteral("insert into suppliers"));
    store.guard(insertInto(store, "products", row({{"id", "p9"}, {"branch_id", "b1"}, {"supplier_id", "s9"},
                                                   {"name", "Flour"}})),
                false, QStringLiteral("insert into products"));
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Flour"));
    QVERIFY(drained(store));

    QCOMPARE(writesSeen(m_bed->fake), (QStringList{"POST /rest/v1/suppliers", "POST /rest/v1/products",
                                                   "POST /rest/v1/audit_logs"}));
    // The product went out only once the supplier had been answered.
    const qint64 supplierAt = arrivalOf(m_bed->fake, QStringLiteral("/rest/v1/suppliers"));
    const qint64 productAt = arrivalOf(m_bed->fake, QStringLiteral("/rest/v1/products"));
    QVERIFY2(productAt - supplierAt >= supplierAnswerMs - 20,
             qPrintable(QStringLiteral("product %1 ms after the supplier").arg(productAt - supplierAt)));
}

void tst_WriteQueue::failureInTheMiddleIsLoggedAndTheRestGo()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    m_bed->fake.refuse(QStringLiteral("/rest/v1/products?"), 409,
                       R"({"code":"23503","message":"insert or update on table \"products\" violates foreign key constraint","details":null,"hint":null})");
    LogCapture log;

    store.guard(insertInto(store, "suppliers", row({{"id", "s9"}, {"name", "Flour Mills"}})));
    store.guard(insertInto(store, "products", row({{"id", "p9"}, {"supplier_id", "nowhere"}})));
    store.guard(insertInto(store, "expenses", row({{"id", "x9"}, {"title", "Fuel"}})));
    QVERIFY(drained(store));

    QCOMPARE(log.matching(QStringLiteral("Ledgora Supabase write failed: ")),
             QStringList{QStringLiteral("Ledgora Supabase write failed: PostgrestException(message: insert "
                                        "or update on table \"products\" violates foreign key constraint, "
                                        "code: 23503, details: null, hint: null)")});
    QCOMPARE(writesSeen(m_bed->fake), (QStringList{"POST /rest/v1/suppliers", "POST /rest/v1/products",
                                                   "POST /rest/v1/expenses"}));
    QCOMPARE(m_bed->fake.table(QStringLiteral("expenses")).last().toObject().value("id").toString(),
             QStringLiteral("x9"));
}

void tst_WriteQueue::reloadAfterFailureRunsBeforeTheNextWrite()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    m_bed->fake.refuse(QStringLiteral("/rest/v1/products?"), 403,
                       R"({"code":"42501","message":"permission denied for table products","details":null,"hint":null})");
    m_bed->fake.clearRequests();

    store.guard(insertInto(store, "products", row({{"id", "p9"}})), true);
    store.guard(insertInto(store, "expenses", row({{"id", "x9"}})));
    QVERIFY(drained(store));

    // The reload read the business between the failed write and the next one.
    QStringList order;
    for (const RecordedRequest &request : m_bed->fake.requests()) {
        if (request.path == QLatin1String("/rest/v1/products") && request.method == QLatin1String("POST"))
            order.append(QStringLiteral("product"));
        else if (request.path == QLatin1String("/rest/v1/businesses")) {
            // A load reads the business row twice: to choose it, and again after the watermark.
            if (order.isEmpty() || order.last() != QLatin1String("reload"))
                order.append(QStringLiteral("reload"));
        }
        else if (request.path == QLatin1String("/rest/v1/expenses") && request.method == QLatin1String("POST"))
            order.append(QStringLiteral("expense"));
    }
    QCOMPARE(order, (QStringList{"product", "reload", "expense"}));
}

QTEST_GUILESS_MAIN(tst_WriteQueue)
#include "tst_write_queue.moc"
