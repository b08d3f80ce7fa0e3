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
    FakeBackend server;
    int reads = 0;
    server.setHandler([&reads](const RecordedRequest &request) {
        if (request.path.startsWith(QLatin1String("/rest/v1/")))
            ++reads;
        return ScriptedResponse::json(200, "[]");
    });
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600));
    AppStore store(*client);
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
