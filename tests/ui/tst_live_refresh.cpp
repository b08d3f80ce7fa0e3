// The dashboard's live refresh: it asks the backend for changes on its timer only while the
// screen is shown, and wakes the day views at midnight.
#include "ClientTestSupport.h"
#include "FakeBackend.h"

#include "core/store/AppStore.h"
#include "features/dashboard/LiveRefresh.h"

#include <QTest>
#include <QWidget>

using namespace ledgora;

class tst_LiveRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void msecsToNextMidnight_data();
    void msecsToNextMidnight();
    void refreshesOnlyWhileShown();
};

void tst_LiveRefresh::msecsToNextMidnight_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("a second before") << QTime(23, 59, 59) << qint64(1000);
    QTest::newRow("at midnight: the next one") << QTime(0, 0) << qint64(24 * 3600 * 1000);
    QTest::newRow("noon") << QTime(12, 0) << qint64(12 * 3600 * 1000);
}

void tst_LiveRefresh::msecsToNextMidnight()
{
    QFETCH(QTime, time);
    QFETCH(qint64, expected);
    const QDateTime now(QDate(2026, 3, 10), time, Qt::UTC);
    QCOMPARE(LiveRefresh::msecsToNextMidnight(now), expected);
}

void tst_LiveRefresh::refreshesOnlyWhileShown()
{
    int reads = 0; // before the server, which answers from a thread until it goes
    FakeBackend server;
    server.setHandler([&reads](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/rest/v1/")))
            ++reads;
        if (request.path == QLatin1String("/rest/v1/rpc/sync_business_watermark"))
            return ScriptedResponse::json(200, "7");
        if (request.path == QLatin1String("/rest/v1/businesses"))
            return ScriptedResponse::json(
                200, R"([{"id":"biz","name":"Ada Stores","owner_user_id":"6f1c2a10-0000-4000-8000-000000000001","change_id":7}])");
        return ScriptedResponse::json(200, "[]");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
    // A workspace loaded from a backend that keeps change markers: only such a one is refreshed.
    QCoro::waitFor(store.workspace().loadWorkspace());
    QCOMPARE(store.workspace().watermark(), qint64(7));
    reads = 0;
    QWidget screen;
    auto *live = new LiveRefresh(store, &screen);
    live->setInterval(40);

    QTest::qWait(200);
    QCOMPARE(reads, 0); // not shown: nothing asked

    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QTRY_VERIFY(reads > 0);

    screen.hide();
    QTest::qWait(100); // let a refresh in flight end
    const int afterHide = reads;
    QTest::qWait(300);
    QCOMPARE(reads, afterHide);
}

QTEST_MAIN(tst_LiveRefresh)
#include "tst_live_refresh.moc"
