// The store as a whole: the branch views of every part, and emptying all parts at once.

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace ledgora;

namespace {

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
    void branchViewsKeepListOrder();
    void clearLocalKeepsAuthErrorAndDoesNotNotify();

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

void tst_AppStore::branchViewsKeepListOrder()
{
    AppStore &store = *m_store;
    store.business().branches = {branch("b1", "Ikeja"), branch("b2", "Lekki")};
    auto sale = [](const char *id, const char *branchId, const char *method) {
        SaleTransaction s;
        s.id = QString::fromLatin1(id);
        s.branch_id = QString::fromLatin1(branchId);
        s.payment_method = QString::fromLatin1(method);
        return s;
    };
    store.till().sales = {sale("s1", "b1", "Cash"),
                   sale("s2", "b2", "credit"),
                   sale("s3", "b1", "CREDIT"),
                   sale("s4", "b1", "Credit"),
                   sale("s5", "b1", "Card")};
    QStringList ids;
    for (const SaleTransaction &s : store.till().branchSales())
        ids << s.id;
    QCOMPARE(ids, QStringList({"s1", "s3", "s4", "s5"}));
    ids.clear();
    for (const SaleTransaction &s : store.customers().branchCreditSales())
        ids << s.id;
    QCOMPARE(ids, QStringList({"s3", "s4"}));

    store.staff().employees = {EmployeeRecord{QStringLiteral("e1"), {}, {}, {}, UserRole::cashier, QStringLiteral("b2")},
                       EmployeeRecord{QStringLiteral("e2"), {}, {}, {}, UserRole::manager, QStringLiteral("b1")}};
    QCOMPARE(store.staff().branchEmployees().size(), 1);
    QCOMPARE(store.staff().branchEmployees().first().user_id, QStringLiteral("e2"));

    store.catalogue().products = {Product{QStringLiteral("p1"), QStringLiteral("b1")},
                      Product{QStringLiteral("p1"), QStringLiteral("b2")}};
    QCOMPARE(store.catalogue().productById(QStringLiteral("p1"))->branch_id, QStringLiteral("b1"));
    QVERIFY(!store.catalogue().productById(QStringLiteral("p9")));
    QCOMPARE(store.business().branchById(QStringLiteral("b2"))->name, QStringLiteral("Lekki"));
    QVERIFY(!store.business().branchById(QStringLiteral("b9")));
}

void tst_AppStore::clearLocalKeepsAuthErrorAndDoesNotNotify()
{
    AppStore &store = *m_store;
    store.session().owner_name = QStringLiteral("Ada");
    store.session().owner_email = QStringLiteral("ada@example.com");
    store.business().business_name = QStringLiteral("Ada Stores");
    store.business().business_type = QStringLiteral("Bakery");
    store.business().business_address = QStringLiteral("Lagos");
    store.business().currency = CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
    store.business().business_id = QStringLiteral("biz");
    store.business().auto_lock_minutes = 30;
    store.business().branches = {branch("b1", "Ikeja")};
    store.catalogue().products = {Product{}};
    store.till().sales = {SaleTransaction{}};
    store.customers().credit_payments = {CreditPaymentRecord{}};
    store.catalogue().expenses = {ExpenseRecord{}};
    store.customers().customers = {PersonRecord{}};
    store.catalogue().suppliers = {PersonRecord{}};
    store.catalogue().purchases = {PurchaseRecord{}};
    store.staff().employees = {EmployeeRecord{}};
    store.auditTrail().audit_logs = {AuditRecord{}};
    store.session().current_user = user(UserRole::owner);
    store.business().active_branch_id = QStringLiteral("b1");
    store.session().last_auth_error = QStringLiteral("Email or password is incorrect.");
    QSignalSpy changed(&store, &AppStore::changed);

    store.clearLocal();

    QVERIFY(store.session().owner_name.isEmpty() && store.session().owner_email.isEmpty());
    QVERIFY(store.business().business_name.isEmpty() && store.business().business_type.isEmpty()
            && store.business().business_address.isEmpty());
    QVERIFY(!store.business().currency && !store.business().business_id);
    QCOMPARE(store.business().auto_lock_minutes, 10);
    QVERIFY(store.business().branches.isEmpty() && store.catalogue().products.isEmpty() && store.till().sales.isEmpty()
            && store.customers().credit_payments.isEmpty() && store.catalogue().expenses.isEmpty()
            && store.customers().customers.isEmpty() && store.catalogue().suppliers.isEmpty()
            && store.catalogue().purchases.isEmpty() && store.staff().employees.isEmpty()
            && store.auditTrail().audit_logs.isEmpty());
    QVERIFY(!store.session().current_user && !store.business().active_branch_id);
    QCOMPARE(store.session().last_auth_error, std::optional<QString>("Email or password is incorrect."));
    QCOMPARE(changed.count(), 0);
}

QTEST_GUILESS_MAIN(tst_AppStore)
#include "tst_app_store.moc"
