#include "core/backend/BackendClient.h"
#include "core/models/AppError.h"
#include "core/models/AppStore.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace std::chrono_literals;

namespace {

// Debug lines written while an instance lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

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

BranchRecord branch(const QString &id, const QString &name)
{
    return BranchRecord{id, name, QString()};
}

SessionUser user(UserRole role, const QString &branchId = QString())
{
    return SessionUser{QStringLiteral("u1"), QStringLiteral("Ada"), role, branchId};
}

} // namespace

class tst_AppStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void currentBranch_data();
    void currentBranch();
    void branchViewsKeepListOrder();
    void setActiveBranch_data();
    void setActiveBranch();
    void roleChecks();
    void auditNeedsBranchBusinessAndSession();
    void clearLocalKeepsAuthErrorAndDoesNotNotify();
    void friendlyLastAuthError_data();
    void friendlyLastAuthError();
    void guardLogsFailedWrites();
    void guardWithoutSessionDoesNotReload();
    void loadWithoutSessionClearsStore();
    void recordLoginWithoutSessionDoesNothing();

private:
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<AppStore> m_store;
};

void tst_AppStore::init()
{
    // Nothing listens on port 9 of this machine; no test here reaches the network.
    m_client = std::make_unique<BackendClient>(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                               QStringLiteral("test-key"),
                                               std::make_unique<MemorySessionStorage>());
    m_store = std::make_unique<AppStore>(*m_client);
}

void tst_AppStore::cleanup()
{
    m_store.reset();
    m_client.reset();
}

void tst_AppStore::currentBranch_data()
{
    QTest::addColumn<QList<BranchRecord>>("branches");
    QTest::addColumn<std::optional<QString>>("active");
    QTest::addColumn<QString>("currentId");
    QTest::addColumn<QString>("name");

    const QList<BranchRecord> two{branch("b1", "Ikeja"), branch("b2", "Lekki")};
    QTest::newRow("no branches, none active")
        << QList<BranchRecord>{} << std::optional<QString>() << QString() << "Main Branch";
    QTest::newRow("first branch by default") << two << std::optional<QString>() << "b1" << "Ikeja";
    QTest::newRow("active branch") << two << std::optional<QString>("b2") << "b2" << "Lekki";
    QTest::newRow("present but empty does not fall back")
        << two << std::optional<QString>(QString()) << QString() << "Main Branch";
    QTest::newRow("unknown active branch")
        << two << std::optional<QString>("gone") << "gone" << "Main Branch";
}

void tst_AppStore::currentBranch()
{
    QFETCH(QList<BranchRecord>, branches);
    QFETCH(std::optional<QString>, active);
    QFETCH(QString, currentId);
    QFETCH(QString, name);

    AppStore &store = *m_store;
    store.branches = branches;
    store.active_branch_id = active;
    // One record per branch id in play, plus one without a branch.
    for (const QString &id : {QStringLiteral("b1"), QStringLiteral("b2"), QString()}) {
        store.products.append(Product{QStringLiteral("p-") + id, id});
        store.customers.append(PersonRecord{QStringLiteral("c-") + id, id});
        store.sales.append(SaleTransaction{QStringLiteral("s-") + id, id});
    }

    QCOMPARE(store.currentBranchId(), currentId);
    QCOMPARE(store.branchName(), name);
    const QList<Product> products = store.branchProducts();
    const QList<PersonRecord> customers = store.branchCustomers();
    const bool known = currentId.isEmpty() || currentId == QLatin1String("b1")
                       || currentId == QLatin1String("b2");
    QCOMPARE(products.size(), known ? 1 : 0);
    QCOMPARE(customers.size(), known ? 1 : 0);
    for (const Product &product : products)
        QCOMPARE(product.branch_id, currentId);
    QVERIFY(store.branchSuppliers().isEmpty());
}

void tst_AppStore::branchViewsKeepListOrder()
{
    AppStore &store = *m_store;
    store.branches = {branch("b1", "Ikeja"), branch("b2", "Lekki")};
    auto sale = [](const char *id, const char *branchId, const char *method) {
        SaleTransaction s;
        s.id = QString::fromLatin1(id);
        s.branch_id = QString::fromLatin1(branchId);
        s.payment_method = QString::fromLatin1(method);
        return s;
    };
    store.sales = {sale("s1", "b1", "Cash"),
                   sale("s2", "b2", "credit"),
                   sale("s3", "b1", "CREDIT"),
                   sale("s4", "b1", "Credit"),
                   sale("s5", "b1", "Card")};
    QStringList ids;
    for (const SaleTransaction &s : store.branchSales())
        ids << s.id;
    QCOMPARE(ids, QStringList({"s1", "s3", "s4", "s5"}));
    ids.clear();
    for (const SaleTransaction &s : store.branchCreditSales())
        ids << s.id;
    QCOMPARE(ids, QStringList({"s3", "s4"}));

    store.employees = {EmployeeRecord{QStringLiteral("e1"), {}, {}, {}, UserRole::cashier, QStringLiteral("b2")},
                       EmployeeRecord{QStringLiteral("e2"), {}, {}, {}, UserRole::manager, QStringLiteral("b1")}};
    QCOMPARE(store.branchEmployees().size(), 1);
    QCOMPARE(store.branchEmployees().first().user_id, QStringLiteral("e2"));

    store.products = {Product{QStringLiteral("p1"), QStringLiteral("b1")},
                      Product{QStringLiteral("p1"), QStringLiteral("b2")}};
    QCOMPARE(store.productById(QStringLiteral("p1"))->branch_id, QStringLiteral("b1"));
    QVERIFY(!store.productById(QStringLiteral("p9")));
    QCOMPARE(store.branchById(QStringLiteral("b2"))->name, QStringLiteral("Lekki"));
    QVERIFY(!store.branchById(QStringLiteral("b9")));
}

void tst_AppStore::setActiveBranch_data()
{
    QTest::addColumn<std::optional<SessionUser>>("signedIn");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("moves");

    QTest::newRow("owner to a branch") << std::optional(user(UserRole::owner)) << "b2" << true;
    QTest::newRow("owner to an unknown id") << std::optional(user(UserRole::owner)) << "b9" << false;
    QTest::newRow("owner to the empty id") << std::optional(user(UserRole::owner)) << "" << false;
    QTest::newRow("manager") << std::optional(user(UserRole::manager, "b1")) << "b2" << false;
    QTest::newRow("cashier") << std::optional(user(UserRole::cashier, "b1")) << "b2" << false;
    QTest::newRow("signed out") << std::optional<SessionUser>() << "b2" << false;
}

void tst_AppStore::setActiveBranch()
{
    QFETCH(std::optional<SessionUser>, signedIn);
    QFETCH(QString, target);
    QFETCH(bool, moves);

    AppStore &store = *m_store;
    store.branches = {branch("b1", "Ikeja"), branch("b2", "Lekki")};
    store.current_user = signedIn;
    store.active_branch_id = QStringLiteral("b1");
    QSignalSpy changed(&store, &AppStore::changed);

    store.setActiveBranch(target);

    QCOMPARE(store.currentBranchId(), moves ? target : QStringLiteral("b1"));
    QCOMPARE(changed.count(), moves ? 1 : 0);
}

void tst_AppStore::roleChecks()
{
    AppStore &store = *m_store;
    QVERIFY(!store.isOwner());
    QVERIFY(store.isCashier()); // signed out counts as the narrowest role
    store.current_user = user(UserRole::owner);
    QVERIFY(store.isOwner());
    QVERIFY(!store.isCashier());
    store.current_user = user(UserRole::cashier, "b1");
    QVERIFY(!store.isOwner());
    QVERIFY(store.isCashier());
    store.current_user = user(UserRole::accountant, "b1");
    QVERIFY(!store.isOwner());
    QVERIFY(!store.isCashier());
}

void tst_AppStore::auditNeedsBranchBusinessAndSession()
{
    AppStore &store = *m_store;
    QSignalSpy changed(&store, &AppStore::changed);
    store.current_user = user(UserRole::owner);

    // No branch yet: nothing is recorded, locally or in the backend.
    store.business_id = QStringLiteral("biz");
    store.audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    QVERIFY(store.audit_logs.isEmpty());

    // A branch and a business, but no signed-in session in the client.
    store.branches = {branch("b1", "Ikeja")};
    store.audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    QVERIFY(store.audit_logs.isEmpty());
    QCOMPARE(changed.count(), 0);
}

void tst_AppStore::clearLocalKeepsAuthErrorAndDoesNotNotify()
{
    AppStore &store = *m_store;
    store.owner_name = QStringLiteral("Ada");
    store.owner_email = QStringLiteral("ada@example.com");
    store.business_name = QStringLiteral("Ada Stores");
    store.business_type = QStringLiteral("Bakery");
    store.business_address = QStringLiteral("Lagos");
    store.currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business_id = QStringLiteral("biz");
    store.auto_lock_minutes = 30;
    store.branches = {branch("b1", "Ikeja")};
    store.products = {Product{}};
    store.sales = {SaleTransaction{}};
    store.credit_payments = {CreditPaymentRecord{}};
    store.expenses = {ExpenseRecord{}};
    store.customers = {PersonRecord{}};
    store.suppliers = {PersonRecord{}};
    store.purchases = {PurchaseRecord{}};
    store.employees = {EmployeeRecord{}};
    store.audit_logs = {AuditRecord{}};
    store.current_user = user(UserRole::owner);
    store.active_branch_id = QStringLiteral("b1");
    store.last_auth_error = QStringLiteral("Email or password is incorrect.");
    QSignalSpy changed(&store, &AppStore::changed);

    store.clearLocal();

    QVERIFY(store.owner_name.isEmpty() && store.owner_email.isEmpty());
    QVERIFY(store.business_name.isEmpty() && store.business_type.isEmpty()
            && store.business_address.isEmpty());
    QVERIFY(!store.currency && !store.business_id);
    QCOMPARE(store.auto_lock_minutes, 10);
    QVERIFY(store.branches.isEmpty() && store.products.isEmpty() && store.sales.isEmpty()
            && store.credit_payments.isEmpty() && store.expenses.isEmpty()
            && store.customers.isEmpty() && store.suppliers.isEmpty()
            && store.purchases.isEmpty() && store.employees.isEmpty()
            && store.audit_logs.isEmpty());
    QVERIFY(!store.current_user && !store.active_branch_id);
    QCOMPARE(store.last_auth_error, std::optional<QString>("Email or password is incorrect."));
    QCOMPARE(changed.count(), 0);
}

void tst_AppStore::friendlyLastAuthError_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("needsVerification");

    const QString fallback = QStringLiteral("Email or password is incorrect.");
    const QString offline =
        QStringLiteral("Could not connect right now. Check your internet connection and try again.");
    QTest::newRow("absent") << std::optional<QString>() << fallback << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << fallback << false;
    QTest::newRow("blanks") << std::optional<QString>(" \t ") << fallback << false;
    QTest::newRow("sentence") << std::optional<QString>(offline) << offline << false;
    const QString unconfirmed =
        QStringLiteral("Email not confirmed. Please verify your email before signing in.");
    QTest::newRow("unconfirmed") << std::optional<QString>(unconfirmed) << unconfirmed << true;
    QTest::newRow("confirm your email, any case")
        << std::optional<QString>("Please CONFIRM YOUR EMAIL") << "Please CONFIRM YOUR EMAIL" << true;
}

void tst_AppStore::friendlyLastAuthError()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, shown);
    QFETCH(bool, needsVerification);
    m_store->last_auth_error = stored;
    QCOMPARE(m_store->friendlyLastAuthError(QStringLiteral("Email or password is incorrect.")), shown);
    QCOMPARE(m_store->lastSignInNeedsEmailVerification(), needsVerification);
}

void tst_AppStore::guardLogsFailedWrites()
{
    AppStore &store = *m_store;
    QSignalSpy changed(&store, &AppStore::changed);
    LogCapture log;

    QCoro::waitFor(store.guard(writeThatFails(QStringLiteral("permission denied for table products"))));
    QCoro::waitFor(store.guard(writeThatSucceeds()));
    // An update that row security refused returns no rows and no error: a failure all the same.
    QCoro::waitFor(store.guard(writeChanging(QJsonArray())));
    QCoro::waitFor(store.guard(writeChanging(QJsonArray{QJsonObject{{"id", "p1"}}})));
    // A write that fails before its first wait is caught too.
    QCoro::waitFor(store.guard([]() -> QCoro::Task<void> { throw AppError(QStringLiteral("bad row")); }));

    QCOMPARE(log.lines().size(), 3);
    QCOMPARE(log.lines().at(0),
             QStringLiteral("Ledgora Supabase write failed: PostgrestException(message: permission "
                            "denied for table products, code: 42501, details: null, hint: null)"));
    QVERIFY(log.lines().at(1).startsWith(QStringLiteral("Ledgora Supabase write failed: The write changed no rows")));
    QCOMPARE(log.lines().at(2), QStringLiteral("Ledgora Supabase write failed: bad row"));
    QCOMPARE(changed.count(), 0);
}

void tst_AppStore::guardWithoutSessionDoesNotReload()
{
    AppStore &store = *m_store;
    store.business_name = QStringLiteral("kept");
    QSignalSpy changed(&store, &AppStore::changed);
    LogCapture log;
    QCoro::waitFor(store.guard(writeThatFails(QStringLiteral("refused")), true));
    // A reload without a session would have cleared the store and notified.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(store.business_name, QStringLiteral("kept"));
    QCOMPARE(log.lines().size(), 1);
}

void tst_AppStore::loadWithoutSessionClearsStore()
{
    AppStore &store = *m_store;
    store.business_name = QStringLiteral("Old");
    store.current_user = user(UserRole::owner);
    QSignalSpy changed(&store, &AppStore::changed);
    QCoro::waitFor(store.loadWorkspace());
    QVERIFY(store.business_name.isEmpty());
    QVERIFY(!store.current_user);
    QCOMPARE(changed.count(), 1);
}

void tst_AppStore::recordLoginWithoutSessionDoesNothing()
{
    AppStore &store = *m_store;
    store.employees = {EmployeeRecord{QStringLiteral("u1")}};
    QSignalSpy changed(&store, &AppStore::changed);
    QCoro::waitFor(store.recordSuccessfulLogin());
    QCOMPARE(store.employees.first().login_count, 0);
    QCOMPARE(changed.count(), 0);
}

QTEST_GUILESS_MAIN(tst_AppStore)
#include "tst_app_store.moc"
