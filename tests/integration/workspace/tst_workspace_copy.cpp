// The workspace the till keeps, against the local stack: a sign-in on a till that holds the
// user's workspace shows it and reads only what changed since; what another user changed or
// deleted meanwhile arrives; a removed employee's copy goes at their next sign-in; a damaged copy
// is rebuilt without a word; and a user who signed in here before signs in without a connection,
// sells, and is signed in for real once the backend answers.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (as
// `scripts/local-backend env` prints them).

#include "FaultProxy.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"
#include "TillSales.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"
#include "core/store/local/LocalDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace ledgora;

namespace {

// Used for owners and cashiers alike and the default in signedIn(), so a test types a password out
// just where it should be wrong or different.
const QString password = QStringLiteral("Kept-on-till-2025");

// What createShop() leaves in the database. The cashier is the one who signs in on the tills; the
// ids serve to change rows from outside and to find the cashier's file.
struct Shop
{
    QString ownerEmail;
    QString cashierEmail;
    QString cashierId;
    QString businessId;
    QString branchId;
    QString productId;
};

// The data tables a full load reads page by page.
const QStringList dataTables{QStringLiteral("sales"),     QStringLiteral("sale_items"),
                             QStringLiteral("products"),  QStringLiteral("customers"),
                             QStringLiteral("suppliers"), QStringLiteral("purchases"),
                             QStringLiteral("expenses"),  QStringLiteral("credit_payments"),
                             QStringLiteral("audit_logs"), QStringLiteral("sale_returns")};

// Requests that read one of the data tables without a change marker or an id list: a table read in
// full.
QStringList fullReads(const std::vector<std::string> &lines)
{
    // A line that matches is kept whole, so a failing test can print the requests themselves.
    QStringList found;
    for (const std::string &raw : lines) {
        const QString line = QString::fromStdString(raw);
        for (const QString &table : dataTables) {
            // The slash before and the question mark after pin the whole table name. A line with
            // "/rest/v1/products?" counts unless it also holds "change_id" or "=in."; a call under
            // "/rest/v1/rpc/" matches no table.
            if (line.contains(QStringLiteral("/rest/v1/") + table + QLatin1Char('?'))
                && !line.contains(QStringLiteral("change_id")) && !line.contains(QStringLiteral("=in.")))
                found << line;
        }
    }
    return found;
}

} // namespace

// Plays successive runs of the program on one till. A StoreSession in an inner block is one run;
// when it ends, its file stays in the test's data folder and the next session starts from it.
// FaultProxy sits between till and backend to record requests or cut the link, while m_db changes
// rows behind the till's back. fullLoads() tells whether a sign-in used the kept copy (0) or read
// everything (1).
class tst_WorkspaceCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void secondSignInReadsOnlyChanges();
    void removedEmployeeLosesTheCopy();
    void signOutCanRemoveTheBusinessData();
    void damagedCopyIsRebuiltSilently_data();
    void damagedCopyIsRebuiltSilently();
    void offlineSignIn();
    void passwordChangedElsewhereEndsTheCopy();

private:
    Shop createShop(const QString &prefix);
    std::unique_ptr<StoreSession> signedIn(const QUrl &url, const QString &email,
                                           const QString &typed = password);
    void signOut(StoreSession &session);
    QUrl proxied(const FaultProxy &proxy) const;
    QString fileOf(const Shop &shop) const;

    QUrl m_url;
    QString m_key;
    std::unique_ptr<TestDatabase> m_db;
    // The data folder of the running test, standing for one till's disk. Sessions within a test
    // share it, which is how a later sign-in finds the earlier copy.
    std::unique_ptr<QTemporaryDir> m_data;
};

// Missing settings count as a failure, not as a skipped test, so a run without the local stack
// cannot pass unnoticed.
void tst_WorkspaceCopy::initTestCase()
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

// Runs before each test function and each data row, so none of them starts with a copy left by
// another. The variable must be set before a session is made.
void tst_WorkspaceCopy::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
}

// Builds a business with an owner, one cashier, one product and two customers. The tests count
// from these figures: 500 units in stock, a price of 60, and a second customer who can be deleted.
Shop tst_WorkspaceCopy::createShop(const QString &prefix)
{
    // The random part keeps both addresses new on each run, so shops from earlier runs in the same
    // database do not get in the way.
    const QString tag = prefix + QLatin1Char('-') + newUuid().left(8);
    Shop shop;
    shop.ownerEmail = tag + QStringLiteral("-owner@example.test");
    const QString ownerId = createConfirmedAccount(*m_db, m_url, m_key, shop.ownerEmail, password,
                                                   QJsonObject{{"account_type", "owner"},
                                                               {"full_name", "Copy Owner"},
                                                               {"business_name", "Copy Stores"},
                                                               {"business_type", "Supermarket / Grocery"},
                                                               {"branch_name", "Front"},
                                                               {"currency_code", "KES"},
                                                               {"currency_symbol", "KSh"}});
    // Signing up as an owner with a business and branch name has already created both, so their
    // ids are only looked up.
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.cashierEmail = tag + QStringLiteral("-cashier@example.test");
    shop.cashierId = createConfirmedAccount(*m_db, m_url, m_key, shop.cashierEmail, password,
                                            QJsonObject{{"account_type", "employee"},
                                                        {"full_name", "Achieng Cashier"}});
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, 'cashier', true)"),
               {shop.businessId, shop.cashierId, shop.branchId});
    shop.productId = m_db->value(QStringLiteral("insert into public.products (business_id, branch_id, name, sku, "
                                                "barcode, cost_price, selling_price, quantity) "
                                                "values ($1, $2, 'Milk 500ml', '', '', 40, 60, 500) returning id::text"),
                                 {shop.businessId, shop.branchId});
    m_db->exec(QStringLiteral("insert into public.customers (business_id, branch_id, name, phone) "
                              "values ($1, $2, 'Baraka', '0711 222 333'), ($1, $2, 'Neema', '0711 444 555')"),
               {shop.businessId, shop.branchId});
    return shop;
}

// Starts a session and waits for the sign-in to end. The session is returned after a refusal too,
// so the caller must look at current_user before relying on it.
std::unique_ptr<StoreSession> tst_WorkspaceCopy::signedIn(const QUrl &url, const QString &email,
                                                          const QString &typed)
{
    auto session = std::make_unique<StoreSession>(url, m_key);
    QCoro::waitFor(session->store.session().signIn(email, typed));
    return session;
}

void tst_WorkspaceCopy::signOut(StoreSession &session)
{
    QCoro::waitFor(session.store.session().signOut());
    // The copy is written on a worker thread: wait for it as the next run of the program would.
    session.store.local().finishCopySaves();
}

// Keeps the scheme and host and changes the port alone, so the till talks to the proxy as if it
// were the backend. The backend address must name its port: the proxies are given m_url.port(),
// which is -1 when there is none.
QUrl tst_WorkspaceCopy::proxied(const FaultProxy &proxy) const
{
    QUrl url = m_url;
    url.setPort(proxy.port());
    return url;
}

// The file's name depends on both the user and the business, so this is the cashier's copy and not
// the owner's.
QString tst_WorkspaceCopy::fileOf(const Shop &shop) const
{
    return LocalDatabase::fileFor(m_data->path(), shop.cashierId, shop.businessId);
}

// Compares three ways of reaching the same lists: the kept copy with its changes, the requests
// actually sent, and a full load on another till.
void tst_WorkspaceCopy::secondSignInReadsOnlyChanges()
{
    const Shop shop = createShop(QStringLiteral("copy"));
    FaultProxy proxy(quint16(m_url.port()));
    {
        auto till = signedIn(proxied(proxy), shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        // The first sign-in finds no file and has to load in full; the 0 further down means
        // something only against this.
        QCOMPARE(till->store.workspace().fullLoads(), 1);
        // Two units go, so the stock of 500 becomes 498, which the second sign-in has to show.
        QVERIFY(sellAndSend(till->store, {SalesCart::Entry{shop.productId, 2}}, QStringLiteral("Cash")));
        signOut(*till);
    }
    // Makes sure a copy was written; without one the next sign-in would be just another first one.
    QVERIFY(QFile::exists(fileOf(shop)));

    // Meanwhile, in the office: a price changes, a customer is deleted.
    m_db->exec(QStringLiteral("update public.products set selling_price = 65 where id = $1"), {shop.productId});
    m_db->exec(QStringLiteral("delete from public.customers where business_id = $1 and name = 'Neema'"),
               {shop.businessId});

    // Drops the requests of the first sign-in, whose full reads would otherwise be found below.
    proxy.clearRequestLines();
    auto again = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY2(again->store.session().current_user,
             qPrintable(again->store.session().last_auth_error.value_or(QString())));
    QCOMPARE(again->store.workspace().fullLoads(), 0);
    // A second proof beside fullLoads(): the store's own count could stay at 0 while a table was
    // still read whole, but the recorded requests would show it.
    const QStringList full = fullReads(proxy.requestLines());
    QVERIFY2(full.isEmpty(), qPrintable(full.join(QLatin1Char('\n'))));
    // The office's price and the till's own sale must both be there, and of the two customers one
    // remains.
    QCOMPARE(again->store.catalogue().productById(shop.productId)->selling_price, 65.0);
    QCOMPARE(again->store.catalogue().productById(shop.productId)->quantity, 498);
    QCOMPARE(again->store.customers().customers.size(), 1);
    QCOMPARE(again->store.till().sales.size(), 1);

    // The same as a full load on a till that never saw this user.
    QTemporaryDir elsewhere;
    qputenv("LEDGORA_DATA_DIR", elsewhere.path().toUtf8());
    auto fresh = signedIn(m_url, shop.cashierEmail);
    // Set back at once, so that what follows works with this test's own folder again.
    qputenv("LEDGORA_DATA_DIR", m_data->path().toUtf8());
    QCOMPARE(fresh->store.workspace().fullLoads(), 1);
    QCOMPARE(again->store.catalogue().products, fresh->store.catalogue().products);
    QCOMPARE(again->store.customers().customers, fresh->store.customers().customers);
    QCOMPARE(again->store.till().sales, fresh->store.till().sales);
    QCOMPARE(again->store.auditTrail().audit_logs, fresh->store.auditTrail().audit_logs);
    QCOMPARE(again->store.business().branches, fresh->store.business().branches);
    QCOMPARE(again->store.session().current_user, fresh->store.session().current_user);
}

// The removal happens between two sign-ins, so the till can learn of it only when it next asks the
// backend. The refusal must also clear what was kept.
void tst_WorkspaceCopy::removedEmployeeLosesTheCopy()
{
    const Shop shop = createShop(QStringLiteral("removed"));
    {
        auto till = signedIn(m_url, shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        signOut(*till);
    }
    // Without this the last check could pass for a file that was never written.
    QVERIFY(QFile::exists(fileOf(shop)));
    // The owner removes the employee while they are signed out.
    m_db->exec(QStringLiteral("update public.business_members set active = false where user_id = $1"),
               {shop.cashierId});

    auto till = signedIn(m_url, shop.cashierEmail);
    QVERIFY(!till->store.session().current_user);
    QVERIFY(till->store.session().last_auth_error);
    // The old copy must not be shown even though the sign-in failed: the lists have to be empty,
    // not merely out of reach.
    QVERIFY(till->store.till().sales.isEmpty() && till->store.catalogue().products.isEmpty());
    QVERIFY(!QFile::exists(fileOf(shop)));
}

// Checks the two endings of signOutAndForget(): with nothing waiting the whole file goes, and with
// an unsent sale the file stays for the sale's sake.
void tst_WorkspaceCopy::signOutCanRemoveTheBusinessData()
{
    const Shop shop = createShop(QStringLiteral("forget"));
    FaultProxy proxy(quint16(m_url.port()));
    {
        auto till = signedIn(proxied(proxy), shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        // Gives the verifier time to be stored, so that the sign-out has one to remove. Otherwise
        // it might be finished after the check.
        QTest::qWait(1500); // the verifier is made on a worker thread
        QCoro::waitFor(till->store.session().signOutAndForget());
        till->store.local().finishCopySaves();
    }
    QVERIFY(!QFile::exists(fileOf(shop)));

    // With a sale not sent yet, the sale stays and only the copy and the verifier go.
    std::optional<SaleTransaction> sale;
    {
        auto till = signedIn(proxied(proxy), shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        // The link is cut after the sign-in and before the sale, so the sale can be recorded on
        // the till but cannot leave it.
        proxy.setFault(FaultProxy::Fault::reset);
        LogCapture quiet;
        sale = till->store.till().recordCart({SalesCart::Entry{shop.productId, 1}}, QStringLiteral("Cash"),
                                             QString(), QString());
        QVERIFY(sale);
        QCoro::waitFor(till->store.session().signOutAndForget());
        till->store.local().finishCopySaves();
    }
    QVERIFY(QFile::exists(fileOf(shop)));
    {
        // Opens the file directly once the session is gone, to look at what is really stored. The
        // block closes it again before the next sign-in.
        LocalDatabase database;
        QVERIFY(database.open(fileOf(shop)));
        QSqlQuery query(database.db());
        QVERIFY(query.exec(QStringLiteral("select (select count(*) from workspace_copy), "
                                          "(select count(*) from sign_in), (select count(*) from outbox_sales)")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        QCOMPARE(query.value(1).toInt(), 0);
        QCOMPARE(query.value(2).toInt(), 1);
    }
    proxy.setFault(FaultProxy::Fault::pass);
    auto again = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY(again->store.session().current_user);
    // The copy was removed, so this sign-in loads in full; the sale that waited in the same file
    // must still be found and sent.
    QCOMPARE(again->store.workspace().fullLoads(), 1);
    // Keeps the event loop running for up to 20 seconds while the sale goes up in the background.
    QTRY_COMPARE_WITH_TIMEOUT(again->store.local().waitingCount(), 0, 20000);
    // Looks for the id the till gave the sale. A count of exactly 1 shows that it arrived and
    // under the same id.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.sales where id = $1"), {sale->id}),
             QStringLiteral("1"));
}

// Each row runs the test once with its own folder. The first two damage the database file itself;
// the third leaves it readable and spoils just the stored record, which has to be noticed by other
// means.
void tst_WorkspaceCopy::damagedCopyIsRebuiltSilently_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("file cut short") << QStringLiteral("truncate");
    QTest::newRow("bytes overwritten") << QStringLiteral("scribble");
    QTest::newRow("record changed inside") << QStringLiteral("record");
}

// Makes a good copy, damages it and signs in twice: the first sign-in must rebuild it with no
// message to the user, the second must be able to use the new one.
void tst_WorkspaceCopy::damagedCopyIsRebuiltSilently()
{
    QFETCH(QString, damage);
    const Shop shop = createShop(QStringLiteral("damaged"));
    {
        auto till = signedIn(m_url, shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        signOut(*till);
    }
    const QString path = fileOf(shop);
    // SQLite could take newer pages from these side files and so hide the damage. A file that is
    // not there is no problem, as the result is not looked at.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (damage == QStringLiteral("record")) {
        LocalDatabase database;
        QVERIFY(database.open(path));
        // The parts around the replaced byte are chosen to keep the length. For a record of 101
        // bytes the first part is bytes 1 to 50, byte 51 is replaced, and the rest starts at 52.
        QSqlQuery query(database.db());
        // One byte of the record's middle flipped: the file is sound, the record is not.
        QVERIFY(query.exec(QStringLiteral("update workspace_copy set record = "
                                          "substr(record, 1, length(record) / 2) || x'ff' || "
                                          "substr(record, length(record) / 2 + 2)")));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QStringLiteral("truncate")) {
            // Keeps the first third, so the start of the file still looks like a database while
            // later pages are missing.
            QVERIFY(file.resize(file.size() / 3));
        } else {
            // Starts in the middle and leaves the beginning as it was, so the damage lies further
            // in than the file's header.
            file.seek(file.size() / 2);
            file.write(QByteArray(8192, '\x5a'));
        }
    }

    LogCapture quiet; // the damaged file is logged, not shown
    auto till = signedIn(m_url, shop.cashierEmail);
    QVERIFY2(till->store.session().current_user,
             qPrintable(till->store.session().last_auth_error.value_or(QString())));
    // A sign-in can succeed and still leave a message; here there must be none.
    QVERIFY(!till->store.session().last_auth_error);
    // The damaged copy was not used: everything was read again, and the one product is there.
    QCOMPARE(till->store.workspace().fullLoads(), 1);
    QCOMPARE(till->store.catalogue().products.size(), 1);
    signOut(*till);

    // Written again whole: the next sign-in reads it.
    auto next = signedIn(m_url, shop.cashierEmail);
    QVERIFY(next->store.session().current_user);
    QCOMPARE(next->store.workspace().fullLoads(), 0);
}

// Follows one till through a lost connection: who may sign in, what they can do, how the session
// becomes real, and how wrong passwords are slowed down. The order matters, since the later parts
// build on the file and the verifier of the first sign-in.
void tst_WorkspaceCopy::offlineSignIn()
{
    const Shop shop = createShop(QStringLiteral("offline"));
    FaultProxy proxy(quint16(m_url.port()));
    {
        auto till = signedIn(proxied(proxy), shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        // The verifier is made on a worker thread after the sign-in.
        QTest::qWait(1500);
        signOut(*till);
    }

    // The link is down.
    proxy.setFault(FaultProxy::Fault::reset);
    // Lives to the end of the test, because the failing requests go on causing log messages after
    // this point.
    LogCapture quiet;
    {
        // An address this till has never seen has nothing to be checked against, and gets a
        // different message from a wrong password.
        auto stranger = signedIn(proxied(proxy), QStringLiteral("never-here@example.test"));
        QVERIFY(!stranger->store.session().current_user);
        QCOMPARE(stranger->store.session().last_auth_error.value_or(QString()),
                 SessionStore::offlineNeverSignedInMessage());
    }
    {
        auto wrong = signedIn(proxied(proxy), shop.cashierEmail, QStringLiteral("not-the-password"));
        QVERIFY(!wrong->store.session().current_user);
        QCOMPARE(wrong->store.session().last_auth_error.value_or(QString()),
                 QStringLiteral("Email or password is incorrect."));
    }

    auto till = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY2(till->store.session().current_user,
             qPrintable(till->store.session().last_auth_error.value_or(QString())));
    QVERIFY(till->store.session().signedInOffline());
    QVERIFY(!till->store.local().online());
    // With the link down the product can come only from the kept copy.
    QCOMPARE(till->store.catalogue().products.size(), 1);
    const std::optional<SaleTransaction> sale = till->store.till().recordCart(
        {SalesCart::Entry{shop.productId, 3}}, QStringLiteral("Cash"), QString(), QString());
    QVERIFY(sale);
    // The sale is accepted at once and waits on the till.
    QCOMPARE(till->store.local().waitingCount(), 1);

    // The backend answers again: the session becomes real and the sale goes up.
    proxy.setFault(FaultProxy::Fault::pass);
    // Nothing is called to bring this about: the store has to notice by itself that the backend
    // answers, while the macro keeps the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(!till->store.session().signedInOffline(), 20000);
    QVERIFY(till->client.hasSession());
    QTRY_COMPARE_WITH_TIMEOUT(till->store.local().waitingCount(), 0, 20000);
    // One row and a stock of 497, which is 500 less the 3 sold, show that the sale was booked once
    // and not again on a repeated attempt.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.sales where id = $1"), {sale->id}),
             QStringLiteral("1"));
    QCOMPARE(m_db->value(QStringLiteral("select quantity::text from public.products where id = $1"),
                         {shop.productId}),
             QStringLiteral("497"));
    signOut(*till);

    // Five wrong offline passwords in a row: the next try waits.
    proxy.setFault(FaultProxy::Fault::reset);
    // Each try is a new session, as if the program were restarted, so the number of wrong tries
    // has to outlast a single run.
    for (int i = 0; i < 5; ++i) {
        auto wrong = signedIn(proxied(proxy), shop.cashierEmail, QStringLiteral("guess-%1").arg(i));
        QVERIFY(!wrong->store.session().current_user);
    }
    // This time the password is the right one and is still refused, which shows that the wait
    // comes before the password counts. Only the start of the message is compared.
    auto waiting = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY(!waiting->store.session().current_user);
    QVERIFY2(waiting->store.session().last_auth_error.value_or(QString()).startsWith(
                 QStringLiteral("Too many wrong passwords.")),
             qPrintable(waiting->store.session().last_auth_error.value_or(QString())));
}

// The till is signed in offline with a password that is no longer valid. The next contact must end
// that session and take away the means to start another one.
void tst_WorkspaceCopy::passwordChangedElsewhereEndsTheCopy()
{
    const Shop shop = createShop(QStringLiteral("changed"));
    FaultProxy proxy(quint16(m_url.port()));
    {
        auto till = signedIn(proxied(proxy), shop.cashierEmail);
        QVERIFY(till->store.session().current_user);
        QTest::qWait(1500); // the verifier is made on a worker thread
        signOut(*till);
    }
    // Offline on this till with the password it knows...
    proxy.setFault(FaultProxy::Fault::reset);
    LogCapture quiet;
    // Stays open through the password change, so it is this running session that has to find out.
    auto till = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY(till->store.session().signedInOffline());

    // ...while the password is changed elsewhere (the cashier's account takes the password hash of
    // an account made with another password).
    {
        const QString other = QStringLiteral("changed-") + newUuid().left(8) + QStringLiteral("@example.test");
        // Goes to the backend address itself and not through the proxy, so it works while the
        // till's link is cut.
        createConfirmedAccount(*m_db, m_url, m_key, other, QStringLiteral("Changed-elsewhere-2025"),
                               QJsonObject{{"account_type", "employee"}, {"full_name", "Someone Else"}});
        // The first address is the source of the hash and the second receives it. Copying a hash
        // the backend made itself avoids having to produce one here.
        m_db->exec(QStringLiteral("update auth.users set encrypted_password = "
                                  "(select encrypted_password from auth.users where email = $1) where email = $2"),
                   {other, shop.cashierEmail});
    }

    // At the next contact the backend refuses the old password: signed out, and the till's copy
    // and verifier of that user are gone (no sale waits, so the file goes).
    proxy.setFault(FaultProxy::Fault::pass);
    // As with the return of the connection, the till gets no call to act on; the refusal has to
    // reach it through its own attempts.
    QTRY_VERIFY_WITH_TIMEOUT(!till->store.session().current_user, 20000);
    QCOMPARE(till->store.session().last_auth_error.value_or(QString()), SessionStore::signInEndedMessage());
    QVERIFY(!QFile::exists(fileOf(shop)));

    // The old password no longer signs in offline either.
    proxy.setFault(FaultProxy::Fault::reset);
    // The message is the one for a user unknown to this till, not the one for a wrong password:
    // there is nothing left to compare the old password with.
    auto again = signedIn(proxied(proxy), shop.cashierEmail);
    QVERIFY(!again->store.session().current_user);
    QCOMPARE(again->store.session().last_auth_error.value_or(QString()),
             SessionStore::offlineNeverSignedInMessage());
}

// The stores work through coroutines, timers and a worker thread, so they need the
// QCoreApplication this main() creates, though no window system.
QTEST_GUILESS_MAIN(tst_WorkspaceCopy)
#include "tst_workspace_copy.moc"
