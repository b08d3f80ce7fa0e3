// A shift that spans an offline period, against the local stack: the cashier opens it and sells
// online, loses the link (through the fault proxy), sells, pays out and closes while offline, and
// gets the link back. The backend then holds the shift closed with the till's ids, every sale of
// it filed under it, and an expected cash computed from its own rows that equals the till's; the
// till keeps the backend's figure beside its own.
// Needs LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL (as
// `scripts/local-backend env` prints them).

#include "FaultProxy.h"
#include "LogCapture.h"
#include "StoreSession.h"
#include "TestAccounts.h"
#include "TestDatabase.h"

#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace ledgora;

class tst_OfflineShift : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shiftSpansAnOfflinePeriod();

private:
    QUrl m_url;
    QString m_key;
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_data;
};

void tst_OfflineShift::initTestCase()
{
    m_url = QUrl(qEnvironmentVariable("LEDGORA_BACKEND_URL"));
    m_key = qEnvironmentVariable("LEDGORA_BACKEND_PUBLISHABLE_KEY");
    const QString databaseUrl = qEnvironmentVariable("LEDGORA_DATABASE_URL");
    if (m_url.isEmpty() || m_key.isEmpty() || databaseUrl.isEmpty())
        QFAIL("LEDGORA_BACKEND_URL, LEDGORA_BACKEND_PUBLISHABLE_KEY and LEDGORA_DATABASE_URL must be set: "
              "start the local stack and export what `scripts/local-backend env` prints.");
    m_db = std::make_unique<TestDatabase>(databaseUrl);
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->lastError()));
    qputenv("LEDGORA_DATA_DIR", m_data.path().toUtf8());
}

void tst_OfflineShift::shiftSpansAnOfflinePeriod()
{
    const QString password = QStringLiteral("Offline-shift-2025");
    const QString tag = QStringLiteral("shift-") + newUuid().left(8);
    const QString ownerId = createConfirmedAccount(*m_db, m_url, m_key, tag + QStringLiteral("-owner@example.test"),
                                                   password,
                                                   QJsonObject{{"account_type", "owner"},
                                                               {"full_name", "Shift Owner"},
                                                               {"business_name", "Shift Stores"},
                                                               {"business_type", "Supermarket / Grocery"},
                                                               {"branch_name", "Front"},
                                                               {"currency_code", "KES"},
                                                               {"currency_symbol", "KSh"}});
    const QString businessId = m_db->value(QStringLiteral("select id::text from public.businesses where owner_user_id = $1"),
                                           {ownerId});
    const QString branchId = m_db->value(QStringLiteral("select id::text from public.branches where business_id = $1"),
                                         {businessId});
    const QString cashierEmail = tag + QStringLiteral("-cashier@example.test");
    const QString cashierId = createConfirmedAccount(*m_db, m_url, m_key, cashierEmail, password,
                                                     QJsonObject{{"account_type", "employee"},
                                                                 {"full_name", "Achieng Cashier"}});
    m_db->exec(QStringLiteral("insert into public.business_members (business_id, user_id, branch_id, role, active) "
                              "values ($1, $2, $3, 'cashier', true)"),
               {businessId, cashierId, branchId});
    const QString tea = m_db->value(QStringLiteral("insert into public.products (business_id, branch_id, name, sku, "
                                                   "barcode, cost_price, selling_price, quantity) values "
                                                   "($1, $2, 'Tea', '', '', 60, 100, 50) returning id::text"),
                                    {businessId, branchId});

    FaultProxy proxy(quint16(m_url.port()));
    QUrl proxied = m_url;
    proxied.setPort(proxy.port());
    StoreSession till(proxied, m_key);
    QVERIFY(QCoro::waitFor(till.store.session().signIn(cashierEmail, password)));
    till.client.setRequestTimeout(std::chrono::milliseconds(1000));
    till.store.local().setRetryDelays(50, 300);
    ShiftStore &shifts = till.store.shifts();
    shifts.setRetryDelay(300);
    auto sell = [&](const QString &method) {
        return till.store.till().recordCart({SalesCart::Entry{tea, 1}}, method, {}, {}).has_value();
    };

    // Online: open with 500 and sell one tea (100) in cash.
    QVERIFY(shifts.openShift(500));
    const QString shiftId = shifts.currentShift()->id;
    QVERIFY(sell(QStringLiteral("Cash")));
    QTRY_VERIFY_WITH_TIMEOUT(shifts.waitingCount() == 0 && till.store.local().waitingCount() == 0, 20000);
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.shifts where id = $1 and closed_at is null"),
                         {shiftId}),
             QStringLiteral("1"));

    // Offline: two cash sales and one by card, a pay-out of 30, and the close with 650 counted
    // (500 + 300 - 30 = 770 expected: 120 short).
    std::optional<LogCapture> quiet;
    quiet.emplace();
    proxy.setFault(FaultProxy::Fault::reset);
    QVERIFY(sell(QStringLiteral("Cash")));
    QTRY_VERIFY_WITH_TIMEOUT(!till.store.local().online(), 10000);
    QVERIFY(sell(QStringLiteral("Cash")));
    QVERIFY(sell(QStringLiteral("Card / POS")));
    QVERIFY(shifts.recordCashMove(QStringLiteral("out"), 30, QStringLiteral("Porter"), false));
    QVERIFY(!shifts.closeShift(650, QString()));
    QVERIFY(shifts.closeShift(650, QStringLiteral("Short after the outage")));
    const TillShift *closed = shifts.shiftById(shiftId);
    QVERIFY(closed && !closed->isOpen());
    QCOMPARE(closed->till_expected_cash, 770.0);
    QVERIFY(closed->recorded_offline);
    QTest::qWait(500);
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.shifts where id = $1 and closed_at is null"),
                         {shiftId}),
             QStringLiteral("1"));

    // The link is back: everything goes, sales before the close.
    proxy.setFault(FaultProxy::Fault::pass);
    till.store.local().uploadNow();
    shifts.uploadNow();
    QTRY_VERIFY_WITH_TIMEOUT(shifts.waitingCount() == 0 && till.store.local().waitingCount() == 0, 30000);
    quiet.reset();
    QCOMPARE(shifts.attentionReasons(), QStringList());
    const QStringList row = m_db->query(QStringLiteral("select opening_float::text, counted_cash::text, expected_cash::text, "
                                                       "till_expected_cash::text, difference::text, recorded_offline::text, "
                                                       "note from public.shifts where id = $1"),
                                        {shiftId})
                                .value(0);
    QCOMPARE(row, (QStringList{QStringLiteral("500"), QStringLiteral("650"), QStringLiteral("770"), QStringLiteral("770"),
                               QStringLiteral("-120"), QStringLiteral("true"), QStringLiteral("Short after the outage")}));
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.sales where shift_id = $1"), {shiftId}),
             QStringLiteral("4"));
    QCOMPARE(m_db->value(QStringLiteral("select count(*)::text from public.shift_cash_moves where shift_id = $1"),
                         {shiftId}),
             QStringLiteral("1"));
    QCOMPARE(shifts.shiftById(shiftId)->backend_expected_cash.value_or(-1), 770.0);
}

QTEST_GUILESS_MAIN(tst_OfflineShift)
#include "tst_offline_shift.moc"
