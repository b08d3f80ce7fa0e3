// The workspace kept on the till as one record: everything a full load gives comes back from it
// field for field, and a record that is not whole (cut short, changed, of another format) reads
// as none, so the sign-in loads in full instead of showing something else.

#include "core/store/local/WorkspaceCopy.h"

#include <QJsonObject>
#include <QTest>

using namespace ledgora;

namespace {

QDateTime at(int day)
{
    return QDateTime(QDate(2026, 3, day), QTime(9, 30, 15, 250), Qt::UTC);
}

// Every field set, none at its default, so a field the record forgets shows.
WorkspaceSnapshot fullSnapshot()
{
    WorkspaceSnapshot s;
    s.ownerName = QStringLiteral("Amina Odhiambo");
    s.ownerEmail = QStringLiteral("amina@example.test");
    s.businessName = QStringLiteral("Duka la Amina");
    s.businessType = QStringLiteral("Supermarket / Grocery");
    s.businessAddress = QStringLiteral("Moi Avenue 4");
    s.currency = CurrencyOption{QStringLiteral("KES"), QStringLiteral("Kenyan Shilling"), QStringLiteral("KSh")};
    s.businessId = QStringLiteral("b1");
    s.autoLockMinutes = 30;
    s.branches = {BranchRecord{QStringLiteral("br1"), QStringLiteral("Front"), QStringLiteral("Moi Avenue")}};
    s.user = SessionUser{QStringLiteral("u1"), QStringLiteral("Amina"), UserRole::manager, QStringLiteral("br1")};
    s.activeBranchId = QStringLiteral("br1");
    WorkspaceData &d = s.data;
    d.suppliers = {PersonRecord{QStringLiteral("s1"), QStringLiteral("br1"), QStringLiteral("Bidco"), QStringLiteral("0700")}};
    d.customers = {PersonRecord{QStringLiteral("c1"), QStringLiteral("br1"), QStringLiteral("Baraka"), QStringLiteral("0711")}};
    d.products = {Product{QStringLiteral("p1"), QStringLiteral("br1"), QStringLiteral("Milk"), QStringLiteral("MLK"),
                          QStringLiteral("6001"), 40.5, 60.25, -3, QStringLiteral("s1"), QStringLiteral("Bidco"),
                          QStringLiteral("https://example.test/milk.png"), 12}};
    d.purchases = {PurchaseRecord{QStringLiteral("pu1"), QStringLiteral("br1"), QStringLiteral("p1"),
                                  QStringLiteral("Milk"), QStringLiteral("Bidco"), 24, 39.75, at(2)}};
    d.expenses = {ExpenseRecord{QStringLiteral("e1"), QStringLiteral("br1"), QStringLiteral("Rent"), 15000.0, at(3)}};
    SaleTransaction sale;
    sale.id = QStringLiteral("sa1");
    sale.branch_id = QStringLiteral("br1");
    sale.cashier_id = QStringLiteral("u2");
    sale.cashier_name = QStringLiteral("Wanjiru");
    sale.payment_method = QStringLiteral("Credit");
    sale.customer_id = QStringLiteral("c1");
    sale.customer_name = QStringLiteral("Baraka");
    sale.customer_phone = QStringLiteral("0711");
    sale.credit_customer_name = QStringLiteral("Baraka K.");
    sale.credit_customer_phone = QStringLiteral("0711 000");
    sale.created_at = at(4);
    sale.lines = {SaleLine{QStringLiteral("Milk"), 2, 60.25, 40.5, QStringLiteral("l1")}};
    sale.receipt_no = 417;
    sale.returns = {SaleReturnRecord{QStringLiteral("r1"), 60.25, 20.0, 40.25, QStringLiteral("Cash"),
                                     QStringLiteral("Sour"), QStringLiteral("Amina"), at(5),
                                     {SaleReturnLine{QStringLiteral("l1"), QStringLiteral("Milk"), 1, 60.25, 40.5, true}}}};
    sale.recorded_offline = true;
    sale.cash_received = 150.5;
    sale.shift_id = QStringLiteral("sh1");
    sale.returns[0].returned_by = QStringLiteral("u1");
    sale.returns[0].shift_id = QStringLiteral("sh2");
    d.sales = {sale};
    d.credit_payments = {CreditPaymentRecord{QStringLiteral("sa1"), 50.0, QStringLiteral("Bank Transfer"),
                                             QStringLiteral("part"), QStringLiteral("Amina"), at(6), QStringLiteral("cp1")}};
    d.employees = {EmployeeRecord{QStringLiteral("u2"), QStringLiteral("Wanjiru"), QStringLiteral("w@example.test"),
                                  QStringLiteral("0722"), UserRole::cashier, QStringLiteral("br1"), at(7), 9,
                                  {at(7), at(6)}}};
    d.audit_logs = {AuditRecord{QStringLiteral("a1"), QStringLiteral("br1"), QStringLiteral("Amina"),
                                QStringLiteral("Sale"), QStringLiteral("2 items"), at(8)}};
    s.index.watermark = 987654321;
    s.index.writtenAt[QStringLiteral("sales")].insert(QStringLiteral("sa1"), at(4).toMSecsSinceEpoch());
    s.index.supplierNames.insert(QStringLiteral("s1"), QStringLiteral("Bidco"));
    s.index.members.insert(QStringLiteral("m1"), QJsonObject{{"user_id", "u2"}, {"role", "cashier"}});
    s.index.profiles.insert(QStringLiteral("u2"), QJsonObject{{"full_name", "Wanjiru"}});
    s.index.logins.insert(QStringLiteral("lg1"), SyncIndex::Login{QStringLiteral("u2"), at(7), at(7).toMSecsSinceEpoch()});
    s.identity = sync::Identity{QStringLiteral("b1"), QStringLiteral("u1"), false, QStringLiteral("manager"),
                                QStringLiteral("br1")};
    return s;
}

} // namespace

class tst_WorkspaceCopyFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFieldComesBack();
    void aRecordNotWholeReadsAsNone_data();
    void aRecordNotWholeReadsAsNone();
};

void tst_WorkspaceCopyFormat::everyFieldComesBack()
{
    const WorkspaceSnapshot kept = fullSnapshot();
    const std::optional<WorkspaceSnapshot> back = workspace_copy::decode(workspace_copy::encode(kept));
    QVERIFY(back);
    QCOMPARE(back->ownerName, kept.ownerName);
    QCOMPARE(back->ownerEmail, kept.ownerEmail);
    QCOMPARE(back->businessName, kept.businessName);
    QCOMPARE(back->businessType, kept.businessType);
    QCOMPARE(back->businessAddress, kept.businessAddress);
    QCOMPARE(back->currency, kept.currency);
    QCOMPARE(back->businessId, kept.businessId);
    QCOMPARE(back->autoLockMinutes, kept.autoLockMinutes);
    QCOMPARE(back->branches, kept.branches);
    QCOMPARE(back->user, kept.user);
    QCOMPARE(back->activeBranchId, kept.activeBranchId);
    QCOMPARE(back->data.suppliers, kept.data.suppliers);
    QCOMPARE(back->data.customers, kept.data.customers);
    QCOMPARE(back->data.products, kept.data.products);
    QCOMPARE(back->data.purchases, kept.data.purchases);
    QCOMPARE(back->data.expenses, kept.data.expenses);
    QCOMPARE(back->data.sales, kept.data.sales);
    QCOMPARE(back->data.credit_payments, kept.data.credit_payments);
    QCOMPARE(back->data.employees, kept.data.employees);
    QCOMPARE(back->data.audit_logs, kept.data.audit_logs);
    QCOMPARE(back->index.watermark, kept.index.watermark);
    QCOMPARE(back->index.writtenAt, kept.index.writtenAt);
    QCOMPARE(back->index.supplierNames, kept.index.supplierNames);
    QCOMPARE(back->index.members, kept.index.members);
    QCOMPARE(back->index.profiles, kept.index.profiles);
    QCOMPARE(back->index.logins.size(), 1);
    const SyncIndex::Login login = back->index.logins.value(QStringLiteral("lg1"));
    QCOMPARE(login.userId, QStringLiteral("u2"));
    QCOMPARE(login.at, at(7));
    QCOMPARE(login.atMs, at(7).toMSecsSinceEpoch());
    QCOMPARE(back->identity.businessId, kept.identity.businessId);
    QCOMPARE(back->identity.userId, kept.identity.userId);
    QCOMPARE(back->identity.owner, kept.identity.owner);
    QCOMPARE(back->identity.memberRole, kept.identity.memberRole);
    QCOMPARE(back->identity.memberBranch, kept.identity.memberBranch);
    // An owner's copy keeps no employee standing, and an absent owner name stays absent.
    WorkspaceSnapshot employee = kept;
    employee.ownerName.reset();
    QVERIFY(!workspace_copy::decode(workspace_copy::encode(employee))->ownerName);
}

void tst_WorkspaceCopyFormat::aRecordNotWholeReadsAsNone_data()
{
    const QByteArray record = workspace_copy::encode(fullSnapshot());
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << record.left(record.size() - 7);
    QTest::newRow("header only") << record.left(40);
    QByteArray flipped = record;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    QTest::newRow("one bit changed") << flipped;
    QByteArray otherFormat = record;
    otherFormat[7] = char(otherFormat[7] + 1);
    QTest::newRow("another format") << otherFormat;
    QTest::newRow("longer") << record + QByteArray("x");
    QTest::newRow("not a record") << QByteArray("SQLite format 3");
}

void tst_WorkspaceCopyFormat::aRecordNotWholeReadsAsNone()
{
    QFETCH(QByteArray, record);
    QVERIFY(!workspace_copy::decode(record));
}

QTEST_GUILESS_MAIN(tst_WorkspaceCopyFormat)
#include "tst_workspace_copy_format.moc"
