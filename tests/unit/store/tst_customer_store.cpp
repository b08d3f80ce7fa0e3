// Customers and credit in the store: which sales belong to a customer, the figures made from them,
// credit balances with half a cent of tolerance, and the two waiting operations against a scripted
// backend (what they send, what they answer for each refusal, what they log).

#include "LogCapture.h"
#include "StoreTestBed.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <ctime>

using namespace ledgora;

namespace {

struct SaleSpec
{
    QString customerId;
    QString customerPhone;
    QString creditPhone;
    QString customerName;
    QString creditName;
};

SaleTransaction sale(const QString &id, const QString &method, double total, const char *when,
                     const SaleSpec &who = {}, const QString &branch = QStringLiteral("b1"))
{
    SaleTransaction s;
    s.id = id;
    s.branch_id = branch;
    s.payment_method = method;
    s.customer_id = who.customerId;
    s.customer_phone = who.customerPhone;
    s.credit_customer_phone = who.creditPhone;
    s.customer_name = who.customerName;
    s.credit_customer_name = who.creditName;
    s.created_at = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
    if (total > 0)
        s.lines = {SaleLine{QStringLiteral("Rice"), 1, total, total / 2}};
    return s;
}

PersonRecord customer(const QString &id, const QString &name, const QString &phone,
                      const QString &branch = QStringLiteral("b1"))
{
    return PersonRecord{id, branch, name, phone};
}

CreditPaymentRecord payment(const QString &saleId, double amount, const char *when)
{
    CreditPaymentRecord p;
    p.sale_id = saleId;
    p.amount = amount;
    p.payment_method = QStringLiteral("Cash");
    p.created_at = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
    return p;
}

// A store filled in memory; its client points at a closed port and is never reached.
struct MemoryStore
{
    MemoryStore()
        : client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"),
                 std::make_unique<MemorySessionStorage>())
        , store(client)
    {
        store.business().business_id = QStringLiteral("biz");
        store.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Ikeja"), {}},
                                     BranchRecord{QStringLiteral("b2"), QStringLiteral("Lekki"), {}}};
        store.business().active_branch_id = QStringLiteral("b1");
    }
    BackendClient client;
    AppStore store;
};

QStringList idsOf(const QList<SaleTransaction> &sales)
{
    QStringList ids;
    for (const SaleTransaction &s : sales)
        ids.append(s.id);
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(SaleSpec)
Q_DECLARE_METATYPE(ledgora::PersonRecord)

class tst_CustomerStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void customerKeyForms_data();
    void customerKeyForms();
    void matchingRules_data();
    void matchingRules();
    void customersSharingAKeyListTheSameSales();
    void newestFirstAcrossClockChanges();
    void customerFiguresCountEveryMethodButDebtOnlyCredit();
    void creditFigures_data();
    void creditFigures();
    void paymentAgainstBalance_data();
    void paymentAgainstBalance();
    void figuresFollowStoreChangesAndBranch();

    void recordCreditPaymentRefusals_data();
    void recordCreditPaymentRefusals();
    void recordCreditPaymentSendsAndRefreshes();
    void storedPaymentWithFailedRefreshIsNotReportedAsFailed();
    void nothingSentForAmountOrNameThatCannotBe_data();
    void nothingSentForAmountOrNameThatCannotBe();
};

void tst_CustomerStore::customerKeyForms_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("key");
    QTest::newRow("plus, spaces, brackets, hyphens") << "+234 (803) 555-0101" << "2348035550101";
    QTest::newRow("tabs and no-break spaces") << "\t0803\u00a0555\u00a00101 " << "08035550101";
    QTest::newRow("dot stays") << "0803.555.0101" << "0803.555.0101";
    QTest::newRow("slash stays") << "0803/5550101" << "0803/5550101";
    QTest::newRow("letters lower-cased") << "0803-EXT" << "0803ext";
    QTest::newRow("blank") << "  \t " << "";
    QTest::newRow("empty") << "" << "";
}

void tst_CustomerStore::customerKeyForms()
{
    QFETCH(QString, phone);
    QFETCH(QString, key);
    QCOMPARE(customerKey(phone), key);
}

void tst_CustomerStore::matchingRules_data()
{
    QTest::addColumn<PersonRecord>("person");
    QTest::addColumn<SaleSpec>("spec");
    QTest::addColumn<bool>("belongs");

    const PersonRecord withPhone = customer("c1", "Ada Obi", "+234 (803) 555-0101");
    const PersonRecord noPhone = customer("c2", "  Bola Ade ", "");
    const PersonRecord blankPhone = customer("c3", "Bola Ade", "   ");
    const PersonRecord nameless = customer("c4", "  ", "");

    QTest::newRow("same digits without signs") << withPhone << SaleSpec{{}, "2348035550101"} << true;
    QTest::newRow("other spaces and hyphens") << withPhone << SaleSpec{{}, "234-803 555 01-01"} << true;
    QTest::newRow("dot breaks it") << withPhone << SaleSpec{{}, "234.803.555.0101"} << false;
    QTest::newRow("slash breaks it") << withPhone << SaleSpec{{}, "234/8035550101"} << false;
    QTest::newRow("credit phone when no customer phone")
        << withPhone << SaleSpec{{}, {}, "+2348035550101"} << true;
    QTest::newRow("customer phone wins over credit phone")
        << withPhone << SaleSpec{{}, "0700", "2348035550101"} << false;
    QTest::newRow("phone customer never by name")
        << customer("c1", "Ada Obi", "0803") << SaleSpec{{}, {}, {}, "Ada Obi", "Ada Obi"} << false;
    QTest::newRow("customer id beats a different phone")
        << withPhone << SaleSpec{"c1", "0700 000 0000"} << true;
    QTest::newRow("another customer's id, same phone")
        << withPhone << SaleSpec{"c9", "2348035550101"} << true;
    QTest::newRow("no phone: by name, any case and spaces")
        << noPhone << SaleSpec{{}, "0803", {}, " BOLA ade  "} << true;
    QTest::newRow("no phone: by credit name only") << noPhone << SaleSpec{{}, {}, {}, {}, "bola ade"} << true;
    QTest::newRow("no phone: customer name wins over credit name")
        << noPhone << SaleSpec{{}, {}, {}, "Someone", "Bola Ade"} << false;
    QTest::newRow("no phone: other name") << noPhone << SaleSpec{{}, {}, {}, "Bola Ades"} << false;
    QTest::newRow("blank phone counts as none") << blankPhone << SaleSpec{{}, {}, {}, "bola ade"} << true;
    QTest::newRow("no phone, no name: not the nameless sale")
        << nameless << SaleSpec{{}, {}, {}, "", "  "} << false;
    QTest::newRow("no phone, no name: only by id") << nameless << SaleSpec{"c4"} << true;
}

void tst_CustomerStore::matchingRules()
{
    QFETCH(PersonRecord, person);
    QFETCH(SaleSpec, spec);
    QFETCH(bool, belongs);

    const SaleTransaction s = sale("s1", "Cash", 10, "2025-01-01T10:00:00Z", spec);
    QCOMPARE(saleBelongsToCustomer(s, person), belongs);

    // The store answers from its index; it must say the same, with other sales around.
    MemoryStore m;
    m.store.till().sales = {sale("other", "Cash", 5, "2025-01-02T10:00:00Z", SaleSpec{"zz", "999"}), s};
    m.store.customers().customers = {person};
    QCOMPARE(m.store.customers().salesForCustomer(person).size(), belongs ? 1 : 0);
    // And for a customer the store does not list (the index knows none of its keys).
    m.store.customers().customers = {customer("c7", "Someone else", "0900")};
    m.store.notifyListeners();
    QCOMPARE(m.store.customers().salesForCustomer(person).size(), belongs ? 1 : 0);
}

void tst_CustomerStore::customersSharingAKeyListTheSameSales()
{
    MemoryStore m;
    const PersonRecord first = customer("c1", "Ada", "0803 555 0101");
    const PersonRecord second = customer("c2", "Ada's shop", "(0803) 555-0101");
    m.store.customers().customers = {first, second};
    m.store.till().sales = {
        sale("old", "Cash", 10, "2025-01-01T10:00:00Z", SaleSpec{{}, "08035550101"}),
        sale("linked", "Credit", 20, "2025-01-03T10:00:00Z", SaleSpec{"c1", "08035550101"}),
        sale("new", "Card", 30, "2025-01-05T10:00:00Z", SaleSpec{{}, {}, "0803-555-0101"}),
        sale("elsewhere", "Cash", 40, "2025-01-06T10:00:00Z", SaleSpec{{}, "08035550101"},
             QStringLiteral("b2")),
    };
    const QStringList expected{"new", "linked", "old"};
    QCOMPARE(idsOf(m.store.customers().salesForCustomer(first)), expected);
    QCOMPARE(idsOf(m.store.customers().salesForCustomer(second)), expected);
}

void tst_CustomerStore::newestFirstAcrossClockChanges()
{
    // Times held as local date-times in a zone whose clocks go back an hour (01:00-02:00 comes
    // twice) and forward one (01:00-02:00 never comes): sales keep the order of their instants.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/London");
    tzset();
    auto local = [](const char *utc) {
        return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toLocalTime();
    };
    MemoryStore m;
    const PersonRecord ada = customer("c1", "Ada", "0803");
    m.store.customers().customers = {ada};
    const QList<QPair<QString, const char *>> when{
        {"first 01:30 of the night", "2025-10-26T00:30:00Z"},
        {"far later", "2025-10-27T10:00:00Z"},
        {"second 01:15 of the night", "2025-10-26T01:15:00Z"},
        {"before midnight", "2025-10-25T23:50:00Z"},
        {"02:01 after the jump", "2025-03-30T01:01:00Z"},
        {"00:59 before the jump", "2025-03-30T00:59:00Z"},
        {"a year before", "2024-10-27T01:15:00Z"},
    };
    for (const auto &[id, utc] : when) {
        SaleTransaction s = sale(id, "Cash", 10, utc, SaleSpec{"c1"});
        s.created_at = local(utc);
        m.store.till().sales.append(s);
    }
    const QStringList order = idsOf(m.store.customers().salesForCustomer(ada));
    qputenv("TZ", oldZone);
    if (oldZone.isEmpty())
        qunsetenv("TZ");
    tzset();
    QCOMPARE(order, (QStringList{"far later", "second 01:15 of the night", "first 01:30 of the night",
                                 "before midnight", "02:01 after the jump", "00:59 before the jump", "a year before"}));
}

void tst_CustomerStore::customerFiguresCountEveryMethodButDebtOnlyCredit()
{
    MemoryStore m;
    const PersonRecord ada = customer("c1", "Ada", "0803");
    m.store.customers().customers = {ada};
    m.store.till().sales = {
        sale("cash", "Cash", 100, "2025-01-01T10:00:00Z", SaleSpec{"c1"}),
        sale("transfer", "Bank Transfer", 50, "2025-01-02T10:00:00Z", SaleSpec{"c1"}),
        sale("card", "Card / POS", 25, "2025-01-03T10:00:00Z", SaleSpec{"c1"}),
        sale("credit", "CREDIT", 200, "2025-01-04T10:00:00Z", SaleSpec{{}, "0803"}),
        sale("paidOff", "credit", 40, "2025-01-05T09:00:00Z", SaleSpec{"c1"}),
    };
    m.store.customers().credit_payments = {payment("credit", 30, "2025-01-05T10:00:00Z"),
                                           payment("paidOff", 40, "2025-01-05T11:00:00Z"),
                                           payment("credit", 20, "2025-01-06T10:00:00Z")};
    const CustomerStore &customers = m.store.customers();
    QCOMPARE(customers.customerTotalSpent(ada), 415.0);
    QCOMPARE(customers.customerCreditPaid(ada), 90.0);
    QCOMPARE(customers.customerOutstandingDebt(ada), 150.0);
    QCOMPARE(customers.customerLastPurchase(ada),
             std::optional<QDateTime>(sale("x", "", 0, "2025-01-05T09:00:00Z").created_at));
    QCOMPARE(customers.customerFigures(ada).purchases, 5);
    QCOMPARE(customers.customerLastPurchase(customer("c9", "Nobody", "")), std::nullopt);

    // The repayments of one sale, newest first.
    const QList<CreditPaymentRecord> repayments = customers.creditPaymentsForSale("credit");
    QCOMPARE(repayments.size(), 2);
    QCOMPARE(repayments[0].amount, 20.0);
    QCOMPARE(repayments[1].amount, 30.0);
    QCOMPARE(idsOf(customers.branchCreditSales()), (QStringList{"credit", "paidOff"}));
}

void tst_CustomerStore::creditFigures_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QList<double>>("payments");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("settled");

    QTest::newRow("unpaid") << 100.0 << QList<double>{} << 0.0 << 100.0 << false;
    QTest::newRow("part paid") << 100.0 << QList<double>{30.0, 20.0} << 50.0 << 50.0 << false;
    QTest::newRow("paid in cents that add up unevenly")
        << 0.3 << QList<double>{0.1, 0.2} << 0.1 + 0.2 << 0.0 << true;
    QTest::newRow("0.004 left is settled") << 100.0 << QList<double>{99.996} << 99.996 << 100.0 - 99.996 << true;
    QTest::newRow("0.006 left is active") << 100.0 << QList<double>{99.994} << 99.994 << 100.0 - 99.994 << false;
    QTest::newRow("overpaid is raised to 0") << 100.0 << QList<double>{80.0, 40.0} << 120.0 << 0.0 << true;
}

void tst_CustomerStore::creditFigures()
{
    QFETCH(double, total);
    QFETCH(QList<double>, payments);
    QFETCH(double, paid);
    QFETCH(double, balance);
    QFETCH(bool, settled);

    MemoryStore m;
    const SaleTransaction s = sale("s1", "Credit", total, "2025-01-01T10:00:00Z");
    m.store.till().sales = {s};
    for (double amount : payments)
        m.store.customers().credit_payments.append(payment("s1", amount, "2025-01-02T10:00:00Z"));

    const CustomerStore &customers = m.store.customers();
    QCOMPARE(customers.creditPaidForSale("s1"), paid);
    QCOMPARE(customers.creditBalanceForSale(s), balance);
    QCOMPARE(isCreditSettled(customers.creditBalanceForSale(s)), settled);
    QCOMPARE(customers.salesIndex().balance(0), balance);
}

void tst_CustomerStore::paymentAgainstBalance_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("fits");
    QTest::newRow("exactly the balance") << 50.0 << true;
    QTest::newRow("balance plus 0.004") << 50.004 << true;
    QTest::newRow("balance plus 0.01") << 50.01 << false;
}

void tst_CustomerStore::paymentAgainstBalance()
{
    QFETCH(double, amount);
    QFETCH(bool, fits);
    QCOMPARE(paymentFitsBalance(amount, 50.0), fits);
}

void tst_CustomerStore::figuresFollowStoreChangesAndBranch()
{
    MemoryStore m;
    const PersonRecord ada = customer("c1", "Ada", "");
    m.store.customers().customers = {ada};
    m.store.till().sales = {sale("s1", "Credit", 100, "2025-01-01T10:00:00Z", SaleSpec{{}, {}, {}, "ada"}),
                            sale("s2", "Credit", 70, "2025-01-01T10:00:00Z", SaleSpec{{}, {}, {}, "ada"},
                                 QStringLiteral("b2"))};
    QCOMPARE(m.store.customers().customerOutstandingDebt(ada), 100.0);

    // A change announced by the store is seen at once; so is a list replaced by a reload.
    m.store.customers().credit_payments.append(payment("s1", 25, "2025-01-02T10:00:00Z"));
    m.store.notifyListeners();
    QCOMPARE(m.store.customers().customerOutstandingDebt(ada), 75.0);
    m.store.customers().credit_payments = {payment("s1", 60, "2025-01-03T10:00:00Z")};
    QCOMPARE(m.store.customers().customerOutstandingDebt(ada), 40.0);

    m.store.business().active_branch_id = QStringLiteral("b2");
    QCOMPARE(m.store.customers().customerOutstandingDebt(ada), 70.0);
    QCOMPARE(idsOf(m.store.customers().branchCreditSales()), QStringList{"s2"});
}

// --- the waiting operations against a scripted backend ---

void tst_CustomerStore::recordCreditPaymentRefusals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("above the balance")
        << 400 << QByteArray(R"({"code":"P0001","message":"payment exceeds remaining balance"})")
        << "Payment exceeds the remaining balance.";
    QTest::newRow("role may not")
        << 403 << QByteArray(R"({"code":"42501","message":"not allowed"})")
        << "Your role cannot record credit payments.";
    QTest::newRow("anything else")
        << 400 << QByteArray(R"({"code":"P0001","message":"credit sale not found"})")
        << "Could not record this payment. Please try again.";
    QTest::newRow("words in another case do not count")
        << 400 << QByteArray(R"({"code":"P0001","message":"Payment Exceeds Remaining Balance"})")
        << "Could not record this payment. Please try again.";
}

void tst_CustomerStore::recordCreditPaymentRefusals()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    storetest::StoreTestBed bed;
    bed.signInAndLoad();
    bed.fake.refuse(QStringLiteral("/rest/v1/rpc/record_credit_payment"), status, body);
    bed.fake.clearRequests();
    LogCapture log;
    const std::optional<QString> result =
        QCoro::waitFor(bed.store.customers().recordCreditPayment("sale1", 10, "Cash", ""));
    QCOMPARE(result, std::optional<QString>(message));
    QCOMPARE(log.matching(QStringLiteral("Ledgora credit payment failed: ")).size(), 1);
    // No refresh after a refusal: the lists stay as they were.
    QCOMPARE(bed.fake.requestsTo(QStringLiteral("/rest/v1/sales")).size(), 0);
}

void tst_CustomerStore::recordCreditPaymentSendsAndRefreshes()
{
    storetest::StoreTestBed bed;
    bed.signInAndLoad();
    bed.fake.clearRequests();
    const std::optional<QString> result = QCoro::waitFor(
        bed.store.customers().recordCreditPayment("sale1", 12.5, "Bank Transfer", "  first part  "));
    QCOMPARE(result, std::nullopt);

    std::optional<QJsonObject> sent;
    for (const RecordedRequest &request : bed.fake.requests()) {
        if (request.path == QLatin1String("/rest/v1/rpc/record_credit_payment"))
            sent = request.json().toObject();
    }
    QVERIFY(sent);
    QCOMPARE(*sent, (QJsonObject{{"p_sale_id", "sale1"},
                                 {"p_amount", 12.5},
                                 {"p_payment_method", "Bank Transfer"},
                                 {"p_note", "first part"}}));
    QVERIFY(!bed.fake.requestsTo(QStringLiteral("/rest/v1/sales")).isEmpty());
}

void tst_CustomerStore::storedPaymentWithFailedRefreshIsNotReportedAsFailed()
{
    storetest::StoreTestBed bed;
    bed.signInAndLoad();
    bed.fake.refuse(QStringLiteral("/rest/v1/sales"), 500, R"({"message":"database restarting"})");
    LogCapture log;
    const std::optional<QString> result =
        QCoro::waitFor(bed.store.customers().recordCreditPayment("sale1", 10, "Cash", ""));
    // Reporting the stored payment as failed would have the user pay it again.
    QCOMPARE(result, std::nullopt);
    const QStringList lines = log.matching(QStringLiteral("Ledgora credit payment failed: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QLatin1String("database restarting")), qPrintable(lines[0]));
}

void tst_CustomerStore::nothingSentForAmountOrNameThatCannotBe_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("zero") << "pay" << 0.0 << "" << "Enter a payment amount greater than zero.";
    QTest::newRow("negative") << "pay" << -5.0 << "" << "Enter a payment amount greater than zero.";
    QTest::newRow("not a number") << "pay" << std::nan("") << "" << "Enter a payment amount greater than zero.";
    QTest::newRow("infinite") << "pay" << HUGE_VAL << "" << "Enter a payment amount greater than zero.";
    QTest::newRow("blank name") << "update" << 0.0 << "   " << "Customer name is required.";
}

void tst_CustomerStore::nothingSentForAmountOrNameThatCannotBe()
{
    QFETCH(QString, operation);
    QFETCH(double, amount);
    QFETCH(QString, name);
    QFETCH(QString, message);

    storetest::StoreTestBed bed;
    bed.signInAndLoad();
    bed.fake.clearRequests();
    CustomerStore &customers = bed.store.customers();
    const std::optional<QString> result =
        operation == QLatin1String("pay")
            ? QCoro::waitFor(customers.recordCreditPayment("sale1", amount, "Cash", ""))
            : QCoro::waitFor(customers.updateCustomer("c1", name, "0803"));
    QCOMPARE(result, std::optional<QString>(message));
    QCOMPARE(bed.fake.requests().size(), size_t(0));
}

QTEST_GUILESS_MAIN(tst_CustomerStore)
#include "tst_customer_store.moc"
