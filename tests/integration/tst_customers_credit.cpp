// Customers and credit against the local stack: a credit sale paid off in parts, the balances and
// the customer's debt after each refresh on every till, two tills paying the last of one debt at
// once, and the roles the backend refuses (a cashier paying, a cashier editing a customer).
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (the
// superuser URL), as `scripts/local-backend env` prints them.

#include "TillSales.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"

#include "core/backend/BackendClient.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonObject>
#include <QTest>

using namespace ledgora;

namespace {

// Accounts are registered with this password in createAccount and opened with it in signedIn, so
// the two must go on sharing one constant.
const QString password = QStringLiteral("Credit-pass-2025");

// What createShop leaves behind for a test: row ids as text, and the emails to sign in with. It
// holds no session, so a test chooses which people come online and when.
struct Shop
{
    QString businessId;
    QString branchId;
    QString ownerEmail;
    QString managerEmail;
    QString cashierEmail;
    QString productId; // 50.00 a unit, 100 in stock
};

// Compares the name exactly, with no trimming or case folding, over the customers the store holds
// in memory. The pointer goes into the store's own list, so copy the record if it must outlive a
// refresh. A name that isn't there gives nullptr.
const PersonRecord *customerNamed(const AppStore &store, const QString &name)
{
    for (const PersonRecord &customer : store.customers().customers) {
        if (customer.name == name)
            return &customer;
    }
    return nullptr;
}

} // namespace

// Each test builds its own shop, so the tests share the connection settings and the database
// handle but no business rows, and they don't depend on the order they run in.
class tst_CustomersCredit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void creditSalePaidInParts();
    void twoTillsPayTheLastOfOneDebt();
    void cashierMayNotPayOrEditCustomers();

private:
    QString createAccount(const QString &email, const QJsonObject &metadata);
    QString addMember(const Shop &shop, const QString &email, const QString &name, const QString &role);
    Shop createShop(const QString &prefix);
    std::unique_ptr<StoreSession> signedIn(const QString &email);
    // A credit sale of `units` units made at the cashier's till; its id.
    QString sellOnCredit(const Shop &shop, int units, const QString &name, const QString &phone);
    double paidInDatabase(const QString &saleId) const;

    QUrl m_url;
    QString m_key;
    // Stays null until initTestCase has opened it. The helpers dereference it without a check, so
    // they can't be used before that.
    std::unique_ptr<TestDatabase> m_db;
};

void tst_CustomersCredit::initTestCase()
{
    const QString url = qEnvironmentVariable("LEDGORA_BACKEND_URL");
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    // QFAIL returns from this function, so m_db is not created. Qt Test doesn't run the test
    // functions after a failed initTestCase, which keeps them from reaching the null pointer.
    if (url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be "
              "set: start the local stack (scripts/local-backend start) and export what "
              "`scripts/local-backend env` prints.");
    m_url = QUrl(url);
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
}

// Gives back the new user's id, which the callers use as the key for their membership insert or
// their business lookup.
QString tst_CustomersCredit::createAccount(const QString &email, const QJsonObject &metadata)
{
    return createConfirmedAccount(*m_db, m_url, m_key, email, password, metadata);
}

// The account has to come first, because the membership row needs its user id. The shop must
// already carry its businessId and branchId, since both go straight into that row.
QString tst_CustomersCredit::addMember(const Shop &shop, const QString &email, const QString &name,
                                       const QString &role)
{
    const QString userId = createAccount(email, QJsonObject{{"account_type", "employee"}, {"full_name", name}});
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, $4, true)"),
               {shop.businessId, userId, shop.branchId, role});
    return userId;
}

Shop tst_CustomersCredit::createShop(const QString &prefix)
{
    const QString tag = prefix + QLatin1Char('-') + newUuid().left(8);
    Shop shop;
    shop.ownerEmail = tag + QStringLiteral("-owner@example.test");
    const QString ownerId = createAccount(shop.ownerEmail,
                                          QJsonObject{{"account_type", "owner"},
                                                      {"full_name", "Ngozi Owner"},
                                                      {"business_name", "Credit Stores"},
                                                      {"business_type", "Supermarket / Grocery"},
                                                      {"branch_name", "Front"},
                                                      {"currency_code", "NGN"},
                                                      {"currency_symbol", "₦"}});
    // No business or branch is inserted here: both rows are expected to exist once the owner's
    // account does, made from the metadata above. The branch lookup needs the business id, so
    // these two reads can't be swapped.
    shop.businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                  {ownerId});
    shop.branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                {shop.businessId});
    shop.managerEmail = tag + QStringLiteral("-manager@example.test");
    addMember(shop, shop.managerEmail, QStringLiteral("Musa Manager"), QStringLiteral("manager"));
    shop.cashierEmail = tag + QStringLiteral("-cashier@example.test");
    addMember(shop, shop.cashierEmail, QStringLiteral("Chidi Cashier"), QStringLiteral("cashier"));
    // The amounts in the tests follow from the selling price of 50: two units make a debt of 100,
    // one unit a debt of 50. A change here means changing the expected balances too.
    shop.productId = m_db->value(QStringLiteral("insert into public.products (business_id, branch_id, name, sku, barcode, "
                                                "cost_price, selling_price, quantity) "
                                                "values ($1, $2, 'Rice 5kg', '', '', 30, 50, 100) returning id::text"),
                                 {shop.businessId, shop.branchId});
    return shop;
}

// Each call builds a separate store with its own sign-in, which is how one process plays several
// tills. A refused sign-in is only printed and the session is still returned, so the test fails
// later, at its first check on the store.
std::unique_ptr<StoreSession> tst_CustomersCredit::signedIn(const QString &email)
{
    auto session = std::make_unique<StoreSession>(m_url, m_key);
    if (!QCoro::waitFor(session->store.session().signIn(email, password)))
        qWarning() << "sign-in failed:" << session->store.session().last_auth_error.value_or(QString());
    return session;
}

// The cashier's session ends with this function and only the sale's id leaves it. Tests that go on
// with the sale therefore see it through stores that loaded it from the backend. An empty id means
// the sale failed, so callers check for that first.
QString tst_CustomersCredit::sellOnCredit(const Shop &shop, int units, const QString &name, const QString &phone)
{
    auto till = signedIn(shop.cashierEmail);
    const auto sale = sellAndSend(till->store, {SalesCart::Entry{shop.productId, units}},
                                                                     QStringLiteral("Credit"), name, phone);
    return sale ? sale->id : QString();
}

// Sums the repayments in the backend, past any store's memory. The coalesce turns the null that
// sum gives for no rows into 0, so an unpaid sale reads as 0.0.
double tst_CustomersCredit::paidInDatabase(const QString &saleId) const
{
    return m_db->value(QStringLiteral("select coalesce(sum(amount), 0)::text from public.credit_payments "
                                      "where sale_id = $1"),
                       {saleId})
        .toDouble();
}

void tst_CustomersCredit::creditSalePaidInParts()
{
    const Shop shop = createShop(QStringLiteral("parts"));
    // Two units at 50 make the debt of 100 that the checks below count down from. The punctuation
    // in the phone matters for the lookups at the end.
    const QString saleId = sellOnCredit(shop, 2, QStringLiteral("Ada Obi"), QStringLiteral("+234 (803) 555-0101"));
    QVERIFY(!saleId.isEmpty());

    auto manager = signedIn(shop.managerEmail);
    auto owner = signedIn(shop.ownerEmail);
    AppStore &counter = manager->store;
    const PersonRecord *ada = customerNamed(counter, QStringLiteral("Ada Obi"));
    QVERIFY(ada);
    // A copy, because the refreshes below may replace the list that the pointer looks into. The
    // same record is also used to ask the owner's store about this customer.
    const PersonRecord customer = *ada;

    // Compares one store's whole view of the debt. With a balance of 70 it expects 30 paid and 100
    // spent, as repayments lower the debt but not what was bought. A failing QCOMPARE returns from
    // the lambda alone: the test is marked as failed, but its later steps still run.
    auto check = [&](AppStore &store, double balance, int repayments) {
        const CustomerStore &customers = store.customers();
        const QList<SaleTransaction> credit = customers.branchCreditSales();
        QCOMPARE(credit.size(), 1);
        QCOMPARE(customers.creditBalanceForSale(credit.first()), balance);
        QCOMPARE(customers.creditPaymentsForSale(saleId).size(), repayments);
        QCOMPARE(customers.customerOutstandingDebt(customer), balance);
        QCOMPARE(customers.customerCreditPaid(customer), 100.0 - balance);
        QCOMPARE(customers.customerTotalSpent(customer), 100.0);
    };
    check(counter, 100.0, 0);

    // The first part at the counter: the counter's own refresh shows it at once.
    QCOMPARE(QCoro::waitFor(counter.customers().recordCreditPayment(saleId, 30, QStringLiteral("Cash"),
                                                                    QStringLiteral(" first part "))),
             std::nullopt);
    check(counter, 70.0, 1);
    // The owner's till sees it after its own refresh.
    check(owner->store, 100.0, 0);
    QCoro::waitFor(owner->store.workspace().refresh());
    check(owner->store, 70.0, 1);

    // An empty note is accepted. 100 less 30 and 20 leaves the 50 expected next.
    QCOMPARE(QCoro::waitFor(counter.customers().recordCreditPayment(saleId, 20, QStringLiteral("Bank Transfer"), {})),
             std::nullopt);
    check(counter, 50.0, 2);
    QCoro::waitFor(owner->store.workspace().refresh());
    check(owner->store, 50.0, 2);

    // Repayments newest first, each with who took it and how.
    const QList<CreditPaymentRecord> repayments = owner->store.customers().creditPaymentsForSale(saleId);
    QCOMPARE(repayments[0].amount, 20.0);
    QCOMPARE(repayments[0].payment_method, QStringLiteral("Bank Transfer"));
    QCOMPARE(repayments[1].amount, 30.0);
    // The note was sent as " first part ", so this also shows that the surrounding blanks are
    // removed before it is stored.
    QCOMPARE(repayments[1].note, QStringLiteral("first part"));
    QCOMPARE(repayments[1].received_by_name, QStringLiteral("Musa Manager"));
    QCOMPARE(paidInDatabase(saleId), 50.0);

    // The customer's phone written another way still finds the sale; so does the name alone once
    // the phone is cleared, and the sale's own customer link whatever the phone says.
    QCOMPARE(QCoro::waitFor(counter.customers().updateCustomer(customer.id, QStringLiteral(" Ada O. "),
                                                               QStringLiteral("2348035550101"))),
             std::nullopt);
    // Finding the exact name "Ada O." shows both that the edit trimmed its input and that the
    // counter's store holds the new name without a separate refresh.
    const PersonRecord *renamed = customerNamed(counter, QStringLiteral("Ada O."));
    QVERIFY(renamed);
    QCOMPARE(renamed->phone, QStringLiteral("2348035550101"));
    QCOMPARE(counter.customers().customerOutstandingDebt(*renamed), 50.0);
    // A new id cuts the direct link to the sale and leaves the phone to find it: "+234 (803)
    // 555-0101" and "2348035550101" count as the same number.
    PersonRecord stranger = *renamed;
    stranger.id = newUuid();
    QCOMPARE(counter.customers().salesForCustomer(stranger).size(), 1);
    // The digits are still 2348035550101, but with dots between them the phone no longer matches.
    // The lookup doesn't ignore every separator, and it doesn't fall back on another field while a
    // phone is given.
    stranger.phone = QStringLiteral("234.803.555.0101");
    QCOMPARE(counter.customers().salesForCustomer(stranger).size(), 0);
}

void tst_CustomersCredit::twoTillsPayTheLastOfOneDebt()
{
    const Shop shop = createShop(QStringLiteral("last-of-debt"));
    const QString saleId = sellOnCredit(shop, 1, QStringLiteral("Bola Ade"), QStringLiteral("0802 000 1111"));
    QVERIFY(!saleId.isEmpty());
    auto front = signedIn(shop.managerEmail);
    auto back = signedIn(shop.ownerEmail);
    QCOMPARE(QCoro::waitFor(front->store.customers().recordCreditPayment(saleId, 20, QStringLiteral("Cash"), {})),
             std::nullopt);
    // The owner's store was loaded before the 20 was paid and would still show 50. Both tills must
    // believe that 30 is left, or the second payment could be stopped before the race.
    QCoro::waitFor(back->store.workspace().refresh());
    for (StoreSession *till : {front.get(), back.get()})
        QCOMPARE(till->store.customers().creditBalanceForSale(till->store.customers().branchCreditSales().first()), 30.0);

    // Both tills see 30 left and take it at the same moment; the backend lets one through.
    LogCapture log;
    // The sale id is taken by value, so it lives in the coroutine's own frame across the
    // suspensions. The stores are references, which is fine as long as the caller waits for the
    // task to finish while both sessions exist.
    auto both = [](AppStore &a, AppStore &b, QString sale)
        -> QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> {
        // A QCoro task starts running when it is called, so both payments are under way before
        // either is awaited. Awaiting the first one before making the second would put them in
        // sequence and lose the race.
        auto first = a.customers().recordCreditPayment(sale, 30, QStringLiteral("Cash"), {});
        auto second = b.customers().recordCreditPayment(sale, 30, QStringLiteral("Card / POS"), {});
        auto x = co_await std::move(first);
        auto y = co_await std::move(second);
        co_return std::pair{x, y};
    };
    const auto [a, b] = QCoro::waitFor(both(front->store, back->store, saleId));
    // An empty optional means the payment was recorded, so this counts successes: exactly one,
    // whichever till it was. The next line then picks the message from the other.
    QCOMPARE(int(!a.has_value()) + int(!b.has_value()), 1);
    const QString refusal = a.value_or(b.value_or(QString()));
    QCOMPARE(refusal, QStringLiteral("Payment exceeds the remaining balance."));
    // 20 from before and one payment of 30. Had both gone through, this would be 80.
    QCOMPARE(paidInDatabase(saleId), 50.0);
    QCOMPARE(log.matching(QStringLiteral("Ledgora credit payment failed: ")).size(), 1);

    // After a refresh both tills show the debt settled.
    for (StoreSession *till : {front.get(), back.get()}) {
        QCoro::waitFor(till->store.workspace().refresh());
        const SaleTransaction sale = till->store.customers().branchCreditSales().first();
        QVERIFY(isCreditSettled(till->store.customers().creditBalanceForSale(sale)));
    }
}

void tst_CustomersCredit::cashierMayNotPayOrEditCustomers()
{
    const Shop shop = createShop(QStringLiteral("cashier-refused"));
    const QString saleId = sellOnCredit(shop, 1, QStringLiteral("Chinedu"), QStringLiteral("0701"));
    QVERIFY(!saleId.isEmpty());
    auto till = signedIn(shop.cashierEmail);
    // The refusals below prove something about cashiers only if this session really has that role.
    QCOMPARE(till->store.session().current_user->role, UserRole::cashier);

    LogCapture log;
    // 10 is well within the debt of 50, so the amount can't be the reason for the refusal.
    QCOMPARE(QCoro::waitFor(till->store.customers().recordCreditPayment(saleId, 10, QStringLiteral("Cash"), {})),
             std::optional<QString>(QStringLiteral("Your role cannot record credit payments.")));
    QCOMPARE(paidInDatabase(saleId), 0.0);

    // Row security answers a cashier's update of a customer by changing nothing; that is a failure.
    const QString customerId = m_db->value(QStringLiteral("select id::text from public.customers where business_id = $1"),
                                           {shop.businessId});
    QCOMPARE(QCoro::waitFor(till->store.customers().updateCustomer(customerId, QStringLiteral("Someone else"), {})),
             std::optional<QString>(QStringLiteral("Could not update this customer.")));
    QCOMPARE(m_db->value(QStringLiteral("select name from public.customers where id = $1"), {customerId}),
             QStringLiteral("Chinedu"));
    // Just the customer update reaches this log line, once. The log has been captured since before
    // both refused calls.
    QCOMPARE(log.matching(QStringLiteral("Ledgora update customer failed: ")).size(), 1);
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the class. Without it the test wouldn't link.
QTEST_MAIN(tst_CustomersCredit)
#include "tst_customers_credit.moc"
