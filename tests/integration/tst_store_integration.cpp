// The store against the local stack: real server, real database, the migrations' row security.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them.

#include "FakeBackend.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QSet>
#include <QTest>

using namespace ledgora;

namespace {

// Shared by each account that createAccount signs up, so a test can sign in knowing only the
// address. The "wrong password" row depends on typing something different from this.
const QString password = QStringLiteral("Shop-pass-2025");

// Filled by createShop once the sign-up has gone through. The ids are kept as text because they
// are bound as text parameters in SQL and compared with the strings the store holds.
struct Shop
{
    QString ownerId;
    QString ownerEmail;
    QString businessId;
    QString branchId;
};

struct Account
{
    QString id;
    QString email;
};

// Waits for the task and turns its outcome into a string: empty when it finished, otherwise the
// text errorText gives for the exception. A test can then compare with QString() and see the
// reason in the output when a load fails.
QString failureOf(QCoro::Task<void> task)
{
    // The task is passed as a parameter, not captured. A coroutine keeps its parameters in its own
    // frame across suspensions, while captures live in the lambda object.
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<QString> {
        try {
            // The exception of the inner task is rethrown at this co_await, so the await has to
            // stand inside the try block.
            co_await std::move(inner);
        } catch (const std::exception &error) {
            co_return errorText(error);
        }
        co_return QString();
    };
    // waitFor spins an event loop until the wrapper is done, so replies for other tasks already
    // under way are handled meanwhile. overlappingLoadsKeepOneCopy relies on this.
    return QCoro::waitFor(wrapper(std::move(task)));
}

} // namespace

// Each test prepares rows through m_db or a sign-up, signs in through a StoreSession, and then
// compares the loaded store or the database with what was prepared. Rows are not cleared between
// tests. Instead, each test makes its own shop under a new address and looks up rows by the ids it
// got back.
class tst_StoreIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the tests and skips them all if it fails, so they can rely on
    // m_db being open.
    void initTestCase();

    void ownerAndEmployeeLoad();
    void ownBusinessWinsOverEmployment();
    void currencyAndLockDefaults();
    void salesWithoutLinesAndGoneSupplier();
    void moreSalesThanOnePage();
    void overlappingLoadsKeepOneCopy();
    void auditReachesBackend();
    void refusedUpdateIsLoggedAsFailure();
    void dependentWritesArriveInOrder();
    void signInFailures_data();
    void signInFailures();

private:
    // Builds a separate store and client on each call, so an owner and an employee can be signed
    // in side by side within one test.
    std::unique_ptr<StoreSession> newSession() { return std::make_unique<StoreSession>(m_url, m_key); }
    Account createAccount(const QString &prefix, QJsonObject metadata);
    // Entries in extra override the default sign-up metadata. A null value removes the key
    // altogether.
    Shop createShop(const QString &prefix, QJsonObject extra = {});
    void addMember(const QString &businessId, const QString &userId, const QString &branchId,
                   const QString &role, bool active = true);
    QString addSupplier(const Shop &shop, const QString &name);
    QString addProduct(const Shop &shop, const QString &name, const QString &supplierId);

    QUrl m_url;
    QString m_key;
    // Connected as the superuser, whom PostgreSQL exempts from row security. It can therefore
    // prepare rows no app user could write, and read what is really stored when a user's own view
    // might hide it.
    std::unique_ptr<TestDatabase> m_db;
};

void tst_StoreIntegration::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    // Missing settings count as a failure, not a skip, so a test run without the local stack
    // cannot pass for a good one.
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

Account tst_StoreIntegration::createAccount(const QString &prefix, QJsonObject metadata)
{
    Account account;
    // The random part keeps addresses apart when the same prefix is used again, within one run or
    // in a later run against the same database.
    account.email = prefix + QLatin1Char('-') + newUuid().left(8) + QStringLiteral("@example.test");
    // Sign-up goes through the auth service as the app does it; the address is then confirmed
    // in the database, whether or not the stack asks for e-mail codes.
    BackendClient signUpClient(m_url, m_key, std::make_unique<MemorySessionStorage>());
    QCoro::waitFor(signUpClient.signUp(account.email, password, metadata));
    // The sign-up has to be finished by now, since this looks for its row by address. coalesce
    // keeps a confirmation time that is already there, and because the row is updated either way,
    // the id comes back in both cases.
    account.id = m_db->value(
        QStringLiteral("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) "
                       "where email = $1 returning id::text"),
        {account.email});
    return account;
}

// Signs up an owner and then looks up the business and branch belonging to that user. Neither row
// is inserted here: both must exist as a result of the sign-up, so each test using this helper
// also depends on that step.
Shop tst_StoreIntegration::createShop(const QString &prefix, QJsonObject extra)
{
    // The prefix shows up in names that tests compare: "load" gives "load Owner" and "load
    // Stores". The currency is GHS, not the NGN that currencyAndLockDefaults finds when none is
    // given, so a load that ignored the stored currency would be noticed.
    QJsonObject metadata{{"account_type", "owner"},
                         {"full_name", prefix + QStringLiteral(" Owner")},
                         {"business_name", prefix + QStringLiteral(" Stores")},
                         {"business_type", "Supermarket / Grocery"},
                         {"business_address", "1 Marina, Lagos"},
                         {"branch_name", "Marina"},
                         {"currency_code", "GHS"},
                         {"currency_symbol", "₵"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // Removing the key makes the sign-up look as if the value had not been given, whereas
        // inserting the null would still send the key.
        if (it.value().isNull())
            metadata.remove(it.key());
        else
            metadata.insert(it.key(), it.value());
    }
    const Account owner = createAccount(prefix, metadata);
    // The last two fields stay empty until the lookups below. The branch lookup needs the business
    // id, so the order is fixed.
    Shop shop{owner.id, owner.email, {}, {}};
    shop.businessId = m_db->value(
        QStringLiteral("select id::text from public.businesses where owner_user_id = $1"), {owner.id});
    shop.branchId = m_db->value(
        QStringLiteral("select id::text from public.branches where business_id = $1"), {shop.businessId});
    return shop;
}

// Writes the membership directly as the superuser, without an invitation or the app's own checks.
// The flag is passed as the text "true" or "false", which PostgreSQL reads as a boolean.
void tst_StoreIntegration::addMember(const QString &businessId, const QString &userId,
                                     const QString &branchId, const QString &role, bool active)
{
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, $4, $5)"),
               {businessId, userId, branchId, role, active ? QStringLiteral("true") : QStringLiteral("false")});
}

QString tst_StoreIntegration::addSupplier(const Shop &shop, const QString &name)
{
    return m_db->value(QStringLiteral("insert into public.suppliers (business_id, branch_id, name, phone) "
                                      "values ($1, $2, $3, '0800') returning id::text"),
                       {shop.businessId, shop.branchId, name});
}

// Cost 800, price 1200 and 20 in stock are the same for each product. Tests that need particular
// amounts set them on the sale lines.
QString tst_StoreIntegration::addProduct(const Shop &shop, const QString &name, const QString &supplierId)
{
    return m_db->value(
        QStringLiteral("insert into public.products (business_id, branch_id, supplier_id, name, sku, "
                       "barcode, cost_price, selling_price, quantity) "
                       "values ($1, $2, $3, $4, '', '', 800, 1200, 20) returning id::text"),
        {shop.businessId, shop.branchId, supplierId, name});
}

// Follows one shop through two sessions: the owner loads first, the cashier then signs in, and the
// owner loads again to see that login. The order matters, because the login counts compared at the
// end come from the cashier's single sign-in.
void tst_StoreIntegration::ownerAndEmployeeLoad()
{
    const Shop shop = createShop(QStringLiteral("load"));
    const QString supplier = addSupplier(shop, QStringLiteral("Dangote"));
    addProduct(shop, QStringLiteral("Rice"), supplier);
    const Account cashier = createAccount(QStringLiteral("cashier"),
                                          QJsonObject{{"account_type", "employee"},
                                                      {"full_name", "Chidi Cashier"},
                                                      {"phone", "0803"}});
    addMember(shop.businessId, cashier.id, shop.branchId, QStringLiteral("cashier"));
    // A second member stored with the role "owner" is never listed among the employees.
    const Account partner = createAccount(QStringLiteral("partner"),
                                          QJsonObject{{"account_type", "employee"}, {"full_name", "Partner"}});
    // Inserted directly because this member has no branch, while addMember is written for members
    // who belong to one.
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role) "
                              "values ($1, $2, null, 'owner')"),
               {shop.businessId, partner.id});

    auto owner = newSession();
    // The address is typed with two leading spaces, so the sign-in succeeds only if they are
    // dropped. The stored address is compared without them below.
    QVERIFY(QCoro::waitFor(owner->store.session().signIn(QStringLiteral("  ") + shop.ownerEmail, password)));
    // A reference to the live store, not a copy, so the checks after the second load see the new
    // state through the same name.
    const AppStore &o = owner->store;
    QCOMPARE(o.business().business_id, std::optional<QString>(shop.businessId));
    QCOMPARE(o.business().business_name, QStringLiteral("load Stores"));
    QCOMPARE(o.business().business_type, QStringLiteral("Supermarket / Grocery"));
    QCOMPARE(o.session().owner_name, QStringLiteral("load Owner"));
    QCOMPARE(o.session().owner_email, shop.ownerEmail);
    QCOMPARE(o.session().current_user->role, UserRole::owner);
    QCOMPARE(o.business().currentBranchId(), shop.branchId);
    QCOMPARE(o.business().branchName(), QStringLiteral("Marina"));
    QCOMPARE(o.business().currency->currency_code, QStringLiteral("GHS"));
    QCOMPARE(o.catalogue().branchProducts().size(), 1);
    QCOMPARE(o.catalogue().products.first().supplier_name, QStringLiteral("Dangote"));
    // The business has two added members by now, the cashier and the partner. A size of one shows
    // that the partner was left out, and the next check shows which one stayed.
    QCOMPARE(o.staff().employees.size(), 1);
    QCOMPARE(o.staff().employees.first().user_id, cashier.id);
    QCOMPARE(o.staff().employees.first().full_name, QStringLiteral("Chidi Cashier"));
    QCOMPARE(o.staff().employees.first().role, UserRole::cashier);

    auto employee = newSession();
    QVERIFY(QCoro::waitFor(employee->store.session().signIn(cashier.email, password)));
    const AppStore &e = employee->store;
    QCOMPARE(e.business().business_id, std::optional<QString>(shop.businessId));
    QCOMPARE(e.session().current_user->role, UserRole::cashier);
    QCOMPARE(e.session().current_user->display_name, QStringLiteral("Chidi Cashier"));
    QCOMPARE(e.business().active_branch_id, std::optional<QString>(shop.branchId));
    // The owner's name is filled for the owner's session above but stays empty for an employee.
    QCOMPARE(e.session().owner_name, QString());
    QCOMPARE(e.catalogue().branchProducts().size(), 1);
    // The login is counted in the backend and in the employee's own record at once.
    QCOMPARE(m_db->value(QStringLiteral("select login_count::text from public.business_members "
                                        "where user_id = $1"),
                         {cashier.id}),
             QStringLiteral("1"));
    // The comparisons in the loop happen only when the cashier's record is found. Without this
    // flag, a list lacking that record would pass unnoticed.
    bool seenSelf = false;
    for (const EmployeeRecord &record : e.staff().employees) {
        if (record.user_id == cashier.id) {
            seenSelf = true;
            QCOMPARE(record.login_count, 1);
            QCOMPARE(record.login_history.size(), 1);
        }
    }
    QVERIFY(seenSelf);

    // The owner's next load sees the cashier's login history.
    QCOMPARE(failureOf(owner->store.workspace().loadWorkspace()), QString());
    // The owner's first load came before the cashier signed in, so a count of 1 can only come from
    // the reload.
    QCOMPARE(o.staff().employees.first().login_count, 1);
    QCOMPARE(o.staff().employees.first().login_history.size(), 1);
    QVERIFY(o.staff().employees.first().last_login_at);
}

void tst_StoreIntegration::ownBusinessWinsOverEmployment()
{
    const Shop mine = createShop(QStringLiteral("mine"));
    const Shop theirs = createShop(QStringLiteral("theirs"));
    // The role is manager so that the role check can tell the two businesses apart: picking the
    // employment would give both another id and another role.
    addMember(theirs.businessId, mine.ownerId, theirs.branchId, QStringLiteral("manager"));

    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(mine.ownerEmail, password)));
    QCOMPARE(session->store.business().business_id, std::optional<QString>(mine.businessId));
    QCOMPARE(session->store.session().current_user->role, UserRole::owner);
}

void tst_StoreIntegration::currencyAndLockDefaults()
{
    // Both currency keys are dropped from the sign-up, so what is compared below is the default
    // and not something this test chose.
    const Shop shop = createShop(QStringLiteral("plain"),
                                 QJsonObject{{"currency_code", QJsonValue::Null},
                                             {"currency_symbol", QJsonValue::Null}});
    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    QCOMPARE(session->store.business().currency->label(), QStringLiteral("NGN - Nigerian Naira"));
    QCOMPARE(session->store.business().currency->currency_symbol, QStringLiteral("₦"));
    QCOMPARE(session->store.business().auto_lock_minutes, 10);

    // Changed in the database while the session is open. The store learns of it only through the
    // loadWorkspace call that follows.
    m_db->exec(QStringLiteral("update public.businesses set currency_code = 'XYZ', currency_symbol = 'X$', "
                              "auto_lock_minutes = 30 where id = $1"),
               {shop.businessId});
    QCOMPARE(failureOf(session->store.workspace().loadWorkspace()), QString());
    // For NGN the label joins the code and the currency's name. XYZ has no known name, so the code
    // stands in both places, while the symbol is still taken from the row.
    QCOMPARE(session->store.business().currency->label(), QStringLiteral("XYZ - XYZ"));
    QCOMPARE(session->store.business().currency->currency_symbol, QStringLiteral("X$"));
    QCOMPARE(session->store.business().auto_lock_minutes, 30);
}

void tst_StoreIntegration::salesWithoutLinesAndGoneSupplier()
{
    const Shop shop = createShop(QStringLiteral("lines"));
    const QString supplier = addSupplier(shop, QStringLiteral("Going Ltd"));
    const QString product = addProduct(shop, QStringLiteral("Milo"), supplier);
    // Deleted after the product was added under it. The product must survive, as the size check
    // below confirms, and load with an empty supplier name.
    m_db->exec(QStringLiteral("delete from public.suppliers where id = $1"), {supplier});
    const QString bare = m_db->value(
        QStringLiteral("insert into public.sales (business_id, branch_id, cashier_name, payment_method) "
                       "values ($1, $2, 'Till', 'Cash') returning id::text"),
        {shop.businessId, shop.branchId});
    const QString full = m_db->value(
        QStringLiteral("insert into public.sales (business_id, branch_id, cashier_name, payment_method) "
                       "values ($1, $2, 'Till', 'Transfer') returning id::text"),
        {shop.businessId, shop.branchId});
    // Two lines for one sale: 2 at 1200 and 1 at 2000 make a total of 4400. The costs are 2 x 800
    // + 1500 = 3100, which leaves a profit of 1300, and the item count is 2 + 1 = 3. The second
    // line is a microsecond later, so line number and time agree on the order.
    m_db->exec(QStringLiteral("insert into public.sale_items (business_id, branch_id, sale_id, product_id, "
                              "line_no, product_name, quantity, unit_price, unit_cost, created_at) values "
                              "($1, $2, $3, $4, 1, 'Milo', 2, 1200, 800, now()), "
                              "($1, $2, $3, $4, 2, 'Milo large', 1, 2000, 1500, now() + interval '1 microsecond')"),
               {shop.businessId, shop.branchId, full, product});

    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    const AppStore &s = session->store;
    QCOMPARE(s.catalogue().products.size(), 1);
    QCOMPARE(s.catalogue().products.first().supplier_name, QString());
    QCOMPARE(s.till().sales.size(), 2);
    // The sales are told apart by id, so the test does not depend on which of the two is loaded
    // first.
    for (const SaleTransaction &sale : s.till().sales) {
        if (sale.id == bare) {
            QVERIFY(sale.lines.isEmpty());
            QCOMPARE(sale.total(), 0.0);
            QCOMPARE(sale.itemCount(), 0);
        } else {
            QCOMPARE(sale.id, full);
            QCOMPARE(sale.lines.size(), 2);
            QCOMPARE(sale.lines.at(0).product_name, QStringLiteral("Milo"));
            QCOMPARE(sale.total(), 4400.0);
            QCOMPARE(sale.profit(), 1300.0);
            QCOMPARE(sale.itemCount(), 3);
        }
    }
}

void tst_StoreIntegration::moreSalesThanOnePage()
{
    const Shop shop = createShop(QStringLiteral("busy"));
    // 2,500 sales with one line each: two and a half pages of each table.
    m_db->exec(QStringLiteral(
                   "with made as ("
                   "  insert into public.sales (business_id, branch_id, cashier_name, payment_method, created_at) "
                   "  select $1, $2, 'Till', 'Cash', now() - make_interval(secs => g) "
                   "  from generate_series(1, 2500) g returning id, created_at) "
                   "insert into public.sale_items (business_id, branch_id, sale_id, product_name, quantity, "
                   "unit_price, unit_cost) select $1, $2, id, 'Bread', 1, 500, 300 from made"),
               {shop.businessId, shop.branchId});

    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    const AppStore &s = session->store;
    QCOMPARE(s.till().sales.size(), 2500);
    // Counting distinct ids catches what the size alone would miss: if a page boundary repeated
    // one sale and dropped another, the list would still hold 2500.
    QSet<QString> ids;
    int lines = 0;
    for (const SaleTransaction &sale : s.till().sales) {
        ids.insert(sale.id);
        // Only lines attached to a sale are counted, so a line whose sale was not matched would
        // lower the sum.
        lines += sale.lines.size();
    }
    QCOMPARE(ids.size(), 2500);
    QCOMPARE(lines, 2500);
    // Oldest first, as the rows were written.
    QVERIFY(s.till().sales.first().created_at < s.till().sales.last().created_at);
}

void tst_StoreIntegration::overlappingLoadsKeepOneCopy()
{
    const Shop shop = createShop(QStringLiteral("overlap"));
    const QString supplier = addSupplier(shop, QStringLiteral("Dangote"));
    for (int i = 0; i < 5; ++i)
        addProduct(shop, QStringLiteral("Item %1").arg(i), supplier);
    // With pages of 1000 rows, 1200 sales need two requests, which gives the overlapping loads
    // room to interleave between pages.
    m_db->exec(QStringLiteral("insert into public.sales (business_id, branch_id, cashier_name) "
                              "select $1, $2, 'Till' from generate_series(1, 1200)"),
               {shop.businessId, shop.branchId});

    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    // A QCoro task starts when it is called and goes on until its first suspension. Both loads are
    // therefore under way before either is waited for; waiting for the first before starting the
    // second would remove the overlap.
    QCoro::Task<void> first = session->store.workspace().loadWorkspace();
    QCoro::Task<void> second = session->store.workspace().loadWorkspace();
    QCOMPARE(failureOf(std::move(first)), QString());
    QCOMPARE(failureOf(std::move(second)), QString());

    const AppStore &s = session->store;
    // The sign-in and the two reloads each fetch the same rows. Appending instead of replacing
    // would turn these 5 products into 10 or 15.
    QCOMPARE(s.catalogue().products.size(), 5);
    QCOMPARE(s.catalogue().suppliers.size(), 1);
    QCOMPARE(s.business().branches.size(), 1);
    QCOMPARE(s.till().sales.size(), 1200);
    QSet<QString> ids;
    for (const SaleTransaction &sale : s.till().sales)
        ids.insert(sale.id);
    QCOMPARE(ids.size(), 1200);
}

void tst_StoreIntegration::auditReachesBackend()
{
    const Shop shop = createShop(QStringLiteral("audit"));
    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    session->store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Rice, 20 units"));
    // Checked before any waiting: the entry has to be in the local list at once, whatever the
    // backend does later.
    QCOMPARE(session->store.auditTrail().audit_logs.size(), 1);
    const QString id = session->store.auditTrail().audit_logs.first().id;
    // Matching on the local entry's id shows that the stored row is the same entry and not a
    // second one. The actor's name comes from the shop prefix "audit".
    const QString query = QStringLiteral(
        "select count(*)::text from public.audit_logs where id = $1 and actor_user_id = $2 "
        "and actor_name = 'audit Owner' and branch_id = $3 and details = 'Rice, 20 units'");
    // The write is still on its way here. QTRY_COMPARE repeats the query while handling events,
    // until it matches or the time limit is reached.
    QTRY_COMPARE(m_db->value(query, {id, shop.ownerId, shop.branchId}), QStringLiteral("1"));
}

void tst_StoreIntegration::refusedUpdateIsLoggedAsFailure()
{
    const Shop shop = createShop(QStringLiteral("refuse"));
    const Account cashier = createAccount(QStringLiteral("till"),
                                          QJsonObject{{"account_type", "employee"}, {"full_name", "Till"}});
    addMember(shop.businessId, cashier.id, shop.branchId, QStringLiteral("cashier"));
    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(cashier.email, password)));

    // Row security hides the business row from a cashier's update: no error, no row changed.
    LogCapture log;
    BackendClient &client = session->client;
    const QString businessId = shop.businessId;
    // The client is captured by reference, so the session must outlive the write; the drain below
    // makes sure it is finished before the test ends. The business id is copied into the lambda.
    session->store.guard(AppStore::RowsWrite([&client, businessId] {
        return client.update(Query(QStringLiteral("businesses")).whereEq(QStringLiteral("id"), businessId),
                             QJsonObject{{"name", "Renamed by the till"}});
    }));
    // The log and the database can be judged only once the queue is empty. The 20 seconds bound
    // the wait if a write hangs.
    QVERIFY(QCoro::waitFor(session->store.writes().drain(std::chrono::seconds(20))));
    // Exactly one line is expected: none would mean the refusal went unnoticed, and more would
    // mean it was reported repeatedly.
    QCOMPARE(log.lines().filter(QStringLiteral("Ledgora Supabase write failed: ")).size(), 1);
    // Read as the superuser, so this is the stored name and not one filtered by the cashier's
    // rights.
    QCOMPARE(m_db->value(QStringLiteral("select name from public.businesses where id = $1"), {shop.businessId}),
             QStringLiteral("refuse Stores"));
}

void tst_StoreIntegration::dependentWritesArriveInOrder()
{
    const Shop shop = createShop(QStringLiteral("order"));
    auto session = newSession();
    QVERIFY(QCoro::waitFor(session->store.session().signIn(shop.ownerEmail, password)));
    BackendClient &client = session->client;

    // A supplier, a product under it and the audit entry, queued at once as an immediate operation
    // does: the product's foreign key holds only if the supplier is stored first.
    LogCapture log;
    // The ids are made on this side, so the product can refer to its supplier before either row is
    // stored.
    const QString supplierId = newUuid();
    const QString productId = newUuid();
    const QJsonObject supplier{{"id", supplierId}, {"business_id", shop.businessId},
                               {"branch_id", shop.branchId}, {"name", "Flour Mills"}, {"phone", "0801"}};
    const QJsonObject product{{"id", productId}, {"business_id", shop.businessId},
                              {"branch_id", shop.branchId}, {"supplier_id", supplierId},
                              {"name", "Flour"}, {"sku", "FL-1"}, {"barcode", "7001"},
                              {"cost_price", 10}, {"selling_price", 12}, {"quantity", 5}};
    // Nothing is awaited between this and the next two calls. The order in which they are queued
    // is the only thing that puts the supplier ahead of the product.
    session->store.guard(AppStore::Write([&client, supplier] {
        return client.insert(QStringLiteral("suppliers"), supplier);
    }));
    session->store.guard(AppStore::Write([&client, product] {
        return client.insert(QStringLiteral("products"), product);
    }));
    session->store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Flour"));
    QVERIFY(QCoro::waitFor(session->store.writes().drain(std::chrono::seconds(20))));

    // Any failed write shows up here, and the message then prints all captured lines, including
    // the backend's reason if it was logged.
    QVERIFY2(log.matching(QStringLiteral("Ledgora Supabase write failed")).isEmpty(),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(m_db->value(QStringLiteral("select supplier_id::text from public.products where id = $1"),
                         {productId}),
             supplierId);
    // Read once without retrying, unlike in auditReachesBackend, because the drain also has to
    // cover the audit entry. The shop is new, so its id and the details are enough to single out
    // the entry.
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.audit_logs where business_id = $1 "
                                        "and details = 'Flour'"),
                         {shop.businessId}),
             QStringLiteral("1"));
}

// Qt Test calls this first and then signInFailures once for each row. The values in a row must
// follow the order of the columns: situation, text shown, and whether verification is asked for.
void tst_StoreIntegration::signInFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("verify");

    // This row and the next expect the same text, so the message does not reveal whether an
    // address has an account.
    QTest::newRow("wrong password") << "wrong password" << "Email or password is incorrect." << false;
    QTest::newRow("unknown address") << "unknown address" << "Email or password is incorrect." << false;
    QTest::newRow("unconfirmed address")
        << "unconfirmed" << "Email not confirmed. Please verify your email before signing in." << true;
    // Without a connection, a user who never signed in on this computer cannot be let in.
    QTest::newRow("no network")
        << "no network" << "You are offline. Sign in once with a connection on this computer first."
        << false;
    QTest::newRow("no business visible")
        << "no business" << "Could not sign in right now. Please try again." << false;
    QTest::newRow("inactive membership")
        << "inactive" << "Could not sign in right now. Please try again." << false;
}

// Each situation is set up so that just one thing stands in the way of the sign-in. A situation
// not named in the chain falls into the last branch, which prepares an inactive membership, so a
// new kind of row needs a branch of its own.
void tst_StoreIntegration::signInFailures()
{
    QFETCH(QString, situation);
    QFETCH(QString, shown);
    QFETCH(bool, verify);

    QString email;
    QString typed = password;
    // A copy, so that changing the port for one row leaves m_url intact for the rows after it and
    // for createShop.
    QUrl url = m_url;
    // Both cases need a working account, created over the real connection. After that, only the
    // typed password or only the port is spoiled.
    if (situation == QLatin1String("wrong password") || situation == QLatin1String("no network")) {
        email = createShop(QStringLiteral("fail")).ownerEmail;
        if (situation == QLatin1String("wrong password"))
            typed = QStringLiteral("not-the-password");
        else
            url.setPort(closedPort());
    } else if (situation == QLatin1String("unknown address")) {
        email = QStringLiteral("nobody-") + newUuid().left(8) + QStringLiteral("@example.test");
    } else if (situation == QLatin1String("unconfirmed")) {
        // createShop leaves the address confirmed, so the confirmation has to be taken back
        // afterwards.
        email = createShop(QStringLiteral("unconfirmed")).ownerEmail;
        m_db->exec(QStringLiteral("update auth.users set email_confirmed_at = null where email = $1"), {email});
    } else if (situation == QLatin1String("no business")) {
        // The account is confirmed and its password is right, but it owns no business and is a
        // member of none.
        email = createAccount(QStringLiteral("loner"), QJsonObject{{"account_type", "employee"}}).email;
    } else {
        const Shop shop = createShop(QStringLiteral("former"));
        const Account former = createAccount(QStringLiteral("former-staff"),
                                             QJsonObject{{"account_type", "employee"}});
        addMember(shop.businessId, former.id, shop.branchId, QStringLiteral("cashier"), false);
        email = former.email;
    }

    // Built directly because newSession uses m_url, while this one may need the changed port.
    StoreSession session(url, m_key);
    QCOMPARE(QCoro::waitFor(session.store.session().signIn(email, typed)), false);
    // The text passed in is the one for a wrong password. The rows that expect other words show
    // that it is not simply handed back each time.
    QCOMPARE(session.store.session().friendlyLastAuthError(QStringLiteral("Email or password is incorrect.")), shown);
    QCOMPARE(session.store.session().lastSignInNeedsEmailVerification(), verify);
    // A failed sign-in must not leave a user behind, even where the password was accepted and only
    // the business was missing.
    QVERIFY(!session.store.session().current_user);
}

// Starts a QCoreApplication without a GUI, which is enough for the event loops that waitFor and
// QTRY_COMPARE need.
QTEST_GUILESS_MAIN(tst_StoreIntegration)
#include "tst_store_integration.moc"
