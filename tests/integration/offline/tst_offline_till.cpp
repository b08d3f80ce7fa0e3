// The till without a connection, against the local stack. Every sale the till reported completed
// must reach the backend exactly once (by its till-made id), whatever the network does between
// them and whenever the till's process dies; the outbox must empty once the link is back; stock
// must equal the start less what was sold; and the till's database must stay sound.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY, LEDGORA_DATABASE_URL (as
// `scripts/local-backend env` prints them) and LEDGORA_TILL_DRIVER (the till_driver program).

#include "FaultProxy.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace ledgora;

namespace {

const QString password = QStringLiteral("Offline-till-2025");

struct Shop
{
    QString ownerEmail;
    QString cashierEmail;
    QString businessId;
    QString branchId;
};

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class tst_OfflineTill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void randomFaultsLoseAndDoubleNothing();
    void killedTillLosesNothing();
    void twoTillsSellTheLastUnitOffline();

private:
    Shop createShop(const QString &prefix);
    QString createAccount(const QString &email, const QJsonObject &metadata);
    QString addProduct(const Shop &shop, const QString &name, int stock);
    std::unique_ptr<StoreSession> signedIn(const QUrl &url, const QString &email);
    QUrl proxied(const FaultProxy &proxy) const;
    // Every sale the backend holds for the shop, by id.
    QSet<QString> storedSales(const Shop &shop);
    int stockOf(const QString &productId);
    int unitsSold(const QString &productId);

    QUrl m_url;
    QString m_key;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_data;
};

void tst_OfflineTill::initTestCase()
{
    m_url = QUrl(qEnvironmentVariable("LEDGORA_BACKEND_URL"));
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    if (m_url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be set: "
              "start the local stack and export what `scripts/local-backend env` prints.");
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

void tst_OfflineTill::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
}

QString tst_OfflineTill::createAccount(const QString &email, const QJsonObject &metadata)
{
    return createConfirmedAccount(*m_db, m_url, m_key, email, password, metadata);
}

Shop tst_OfflineTill::createShop(const QString &prefix)
{
    const QString tag = prefix + QLatin1Char('-') + newUuid().left(8);
    Shop shop;
    shop.ownerEmail = tag + QStringLiteral("-owner@example.test");
    const QString ownerId = createAccount(shop.ownerEmail,
                                          QJsonObject{{"account_type", "owner"},
                                                      {"full_name", "Offline Owner"},
                                                      {"business_name", "Offline Stores"},
                                                      {"business_type", "Supermarket / Grocery"},
                                                      {"branch_name", "Front"},
                                                      {"currency_code", "KES"},
                                                      {"currency_symbol", "KSh"}});
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.cashierEmail = tag + QStringLiteral("-cashier@example.test");
    const QString cashierId = createAccount(shop.cashierEmail, QJsonObject{{"account_type", "employee"},
                                                                           {"full_name", "Wanjiru Cashier"}});
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, 'cashier', true)"),
               {shop.businessId, cashierId, shop.branchId});
    return shop;
}

QString tst_OfflineTill::addProduct(const Shop &shop, const QString &name, int stock)
{
    return m_db->value(QStringLiteral("insert into public.products (business_id, branch_id, name, sku, barcode, "
                                      "cost_price, selling_price, quantity) "
                                      "values ($1, $2, $3, '', '', 60, 100, $4) returning id::text"),
                       {shop.businessId, shop.branchId, name, QString::number(stock)});
}

std::unique_ptr<StoreSession> tst_OfflineTill::signedIn(const QUrl &url, const QString &email)
{
    auto session = std::make_unique<StoreSession>(url, m_key);
    if (!QCoro::waitFor(session->store.session().signIn(email, password)))
        qWarning() << "sign-in failed:" << session->store.session().last_auth_error.value_or(QString());
    return session;
}

QUrl tst_OfflineTill::proxied(const FaultProxy &proxy) const
{
    QUrl url = m_url;
    url.setPort(proxy.port());
    return url;
}

QSet<QString> tst_OfflineTill::storedSales(const Shop &shop)
{
    QSet<QString> ids;
    for (const QStringList &row : m_db->query(QStringLiteral("select id::text from public.sales where business_id = $1"),
                                              {shop.businessId}))
        ids.insert(row.value(0));
    return ids;
}

int tst_OfflineTill::stockOf(const QString &productId)
{
    return m_db->value(QStringLiteral("select quantity::text from public.products where id = $1"), {productId}).toInt();
}

int tst_OfflineTill::unitsSold(const QString &productId)
{
    return m_db->value(QStringLiteral("select coalesce(sum(quantity), 0)::text from public.sale_items where product_id = $1"),
                       {productId})
        .toInt();
}

void tst_OfflineTill::randomFaultsLoseAndDoubleNothing()
{
    const int wantedFaults = envInt("LEDGORA_FAULT_COUNT", 1000);
    const quint32 seed = quint32(envInt("LEDGORA_FAULT_SEED", int(QRandomGenerator::global()->bounded(1 << 30))));
    qInfo("fault seed %u (LEDGORA_FAULT_SEED repeats the run)", seed);
    const Shop shop = createShop(QStringLiteral("faults"));
    const int start = 100000;
    const QString tea = addProduct(shop, QStringLiteral("Tea"), start);
    const QString sugar = addProduct(shop, QStringLiteral("Sugar"), start);

    FaultProxy proxy(quint16(m_url.port()));
    auto till = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY(till->store.session().current_user);
    till->client.setRequestTimeout(std::chrono::milliseconds(1000));
    till->store.local().setRetryDelays(20, 250);
    std::optional<LogCapture> quiet; // thousands of expected failures
    quiet.emplace();

    proxy.setRandomFaults(0.4, seed);
    QRandomGenerator random(seed);
    QSet<QString> completed;
    QHash<QString, int> sold;
    const QStringList methods{QStringLiteral("Cash"), QStringLiteral("Bank Transfer"), QStringLiteral("Card / POS"),
                              QStringLiteral("Credit")};
    while (proxy.faults() < wantedFaults) {
        const QString product = random.bounded(2) ? tea : sugar;
        const int units = 1 + int(random.bounded(3));
        const QString method = methods[int(random.bounded(methods.size()))];
        const bool credit = method == QStringLiteral("Credit");
        const std::optional<SaleTransaction> sale = till->store.till().recordCart(
            {SalesCart::Entry{product, units}}, method, credit ? QStringLiteral("Amani") : QString(),
            credit ? QStringLiteral("0722 000 111") : QString());
        QVERIFY2(sale, "a sale the till holds stock for is always completed");
        QVERIFY(!completed.contains(sale->id));
        completed.insert(sale->id);
        sold[product] += units;
        // A busy counter, though far busier than a real one: the backlog the link's return must
        // clear stays a few hundred sales.
        QTest::qWait(50 + int(random.bounded(150)));
    }
    const int sales = int(completed.size());
    const int requests = proxy.requests();
    const int faults = proxy.faults();

    // The link comes back: within 60 s everything is sent.
    const int waitingAtReturn = till->store.local().waitingCount();
    proxy.setFault(FaultProxy::Fault::pass);
    till->store.local().uploadNow();
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(till->store.local().waitingCount() == 0 && !till->store.local().uploading(), 60000);
    quiet.reset();
    qInfo("%d sales, %d requests, %d faults; %d sales were waiting when the link came back, sent in %lld ms",
          sales, requests, faults, waitingAtReturn, qlonglong(back.elapsed()));
    QCOMPARE(till->store.local().attentionCount(), 0);
    QCOMPARE(storedSales(shop), completed);
    QCOMPARE(stockOf(tea), start - sold.value(tea));
    QCOMPARE(stockOf(sugar), start - sold.value(sugar));
    QCOMPARE(unitsSold(tea), sold.value(tea));
    QCOMPARE(till->store.local().database().integrityCheck(), QStringLiteral("ok"));

    // And once a refresh has brought them, the till's copy agrees with the backend.
    QCoro::waitFor(till->store.workspace().refresh());
    QCOMPARE(till->store.catalogue().productById(tea)->quantity, stockOf(tea));
    QCOMPARE(till->store.local().outbox().size(), 0);
}

void tst_OfflineTill::killedTillLosesNothing()
{
    const QString driver = qEnvironmentVariable("LEDGORA_TILL_DRIVER");
    QVERIFY2(!driver.isEmpty(), "LEDGORA_TILL_DRIVER must name the till_driver program");
    const Shop shop = createShop(QStringLiteral("kill"));
    const int start = 10000;
    const QString bread = addProduct(shop, QStringLiteral("Bread"), start);
    const int rounds = envInt("LEDGORA_KILL_ROUNDS", 8);

    auto run = [&](int sales, int killAfterLines, QSet<QString> &reported) -> bool {
        QProcess till;
        till.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        till.start(driver, {m_url.toString(), m_key, shop.cashierEmail, password, bread, QString::number(sales)});
        if (!till.waitForStarted(10000))
            return false;
        int lines = 0;
        while (till.state() == QProcess::Running || till.canReadLine()) {
            if (!till.canReadLine() && !till.waitForReadyRead(200))
                continue;
            while (till.canReadLine()) {
                const QByteArray line = till.readLine().trimmed();
                if (line.startsWith("SOLD "))
                    reported.insert(QString::fromLatin1(line.mid(5)));
                ++lines;
                if (killAfterLines >= 0 && lines >= killAfterLines) {
                    // Anywhere: between two sales, while one is being sent, while a refresh runs.
                    QTest::qWait(int(QRandomGenerator::global()->bounded(60)));
                    till.kill();
                    till.waitForFinished(5000);
                    // What it printed before it died still counts as reported.
                    for (const QByteArray &rest : till.readAllStandardOutput().split('\n')) {
                        if (rest.trimmed().startsWith("SOLD "))
                            reported.insert(QString::fromLatin1(rest.trimmed().mid(5)));
                    }
                    return true;
                }
                if (line == "DRAINED") {
                    till.waitForFinished(10000);
                    return till.exitCode() == 0;
                }
            }
        }
        return till.exitStatus() == QProcess::NormalExit && till.exitCode() == 0;
    };

    QSet<QString> reported;
    for (int round = 0; round < rounds; ++round)
        QVERIFY(run(12, 1 + int(QRandomGenerator::global()->bounded(13)), reported));
    // The last run sells nothing: it signs in, finds what the killed ones left and sends it.
    QVERIFY(run(0, -1, reported));

    const QSet<QString> stored = storedSales(shop);
    QVERIFY2(reported - stored == QSet<QString>(), "every sale reported completed is on the backend");
    // A sale committed on the till just before a kill may not have been reported; never more than
    // one per kill, and never twice (its id is the key).
    QVERIFY(stored.size() <= reported.size() + rounds);
    QCOMPARE(stockOf(bread), start - unitsSold(bread));
    QCOMPARE(unitsSold(bread), int(stored.size()));
    LocalDatabase database;
    const QString userId = m_db->value(QStringLiteral("select id::text from auth.users where email = $1"),
                                       {shop.cashierEmail});
    QVERIFY(database.open(userId, shop.businessId));
    QCOMPARE(database.integrityCheck(), QStringLiteral("ok"));
    SaleOutbox outbox(database);
    QCOMPARE(outbox.all().value_or(QList<OutboxSale>{OutboxSale{}}).size(), 0);
}

void tst_OfflineTill::twoTillsSellTheLastUnitOffline()
{
    const Shop shop = createShop(QStringLiteral("last-unit"));
    const QString milk = addProduct(shop, QStringLiteral("Milk"), 1);
    FaultProxy cashierLink(quint16(m_url.port()));
    FaultProxy ownerLink(quint16(m_url.port()));
    auto cashier = signedIn(proxied(cashierLink), shop.cashierEmail);
    auto owner = signedIn(proxied(ownerLink), shop.ownerEmail);
    QVERIFY(cashier->store.session().current_user && owner->store.session().current_user);
    LogCapture quiet;

    // Both links drop; each till learns it at its next contact.
    for (FaultProxy *link : {&cashierLink, &ownerLink})
        link->setFault(FaultProxy::Fault::reset);
    for (StoreSession *till : {cashier.get(), owner.get()}) {
        till->store.local().setRetryDelays(50, 200);
        till->store.workspace().refreshInBackground(1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!till->store.local().online(), 10000);
    }
    const auto first = cashier->store.till().recordCart({SalesCart::Entry{milk, 1}}, QStringLiteral("Cash"), {}, {});
    const auto second = owner->store.till().recordCart({SalesCart::Entry{milk, 1}}, QStringLiteral("Card / POS"), {}, {});
    QVERIFY(first && second);
    QCOMPARE(cashier->store.catalogue().productById(milk)->quantity, 0);

    for (FaultProxy *link : {&cashierLink, &ownerLink})
        link->setFault(FaultProxy::Fault::pass);
    for (StoreSession *till : {cashier.get(), owner.get()}) {
        till->store.local().uploadNow();
        QTRY_VERIFY_WITH_TIMEOUT(till->store.local().waitingCount() == 0 && !till->store.local().uploading(), 30000);
        QCOMPARE(till->store.local().attentionCount(), 0);
    }
    QCOMPARE(storedSales(shop), (QSet<QString>{first->id, second->id}));
    QCOMPARE(stockOf(milk), -1);
    const QList<StockShortfall> beyond = QCoro::waitFor(owner->store.till().soldBeyondStock());
    QSet<QString> listed;
    for (const StockShortfall &line : beyond) {
        QCOMPARE(line.product_name, QStringLiteral("Milk"));
        QCOMPARE(line.quantity, -1);
        listed.insert(line.sale_id);
    }
    QCOMPARE(listed, (QSet<QString>{first->id, second->id}));
    // The cashier's till shows the backend's figure once it refreshes.
    QCoro::waitFor(cashier->store.workspace().refresh());
    QCOMPARE(cashier->store.catalogue().productById(milk)->quantity, -1);
}

QTEST_GUILESS_MAIN(tst_OfflineTill)
#include "tst_offline_till.moc"
