// The idle lock of the dashboard with a test clock: the period, what counts as input, the lock
// of an offline till, and the dialogs open when it strikes.

#include "AppTestBed.h"
#include "LogCapture.h"

#include "core/models/Clock.h"
#include "ui/widgets/ConfirmDialog.h"
#include "features/account/LoginScreen.h"
#include "features/dashboard/DashboardSections.h"
#include "features/settings/SettingsFlows.h"
#include "main/InactivityWatch.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

// The demo shop, locking after 10 minutes.
QMap<QString, QJsonArray> tenMinuteShop()
{
    QMap<QString, QJsonArray> tables = storetest::shop();
    QJsonObject business = tables["businesses"].at(0).toObject();
    business["auto_lock_minutes"] = 10;
    tables["businesses"] = QJsonArray{business};
    return tables;
}

} // namespace

class tst_IdleLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void idlePeriodEndsAtTheNextTick();
    void inputOnThePage_data();
    void inputOnThePage();
    void offlineTillStillLocks();
    void inputOnAScreenAboveThePageCounts();
    void signOutOfflineEndsOnSignIn();
    void lostSessionEndsOnSignIn();
    void dialogOpenAtLockClosesSafely_data();
    void dialogOpenAtLockClosesSafely();
    void savingTheLockPeriodRestartsTheIdleClock();

private:
    void advance(int seconds)
    {
        m_now = m_now.addSecs(seconds);
        m_clock->setMoment(m_now);
    }
    void tick() { m_bed->root->inactivityWatch()->checkInactivity(); }
    bool locked() const { return m_bed->top<LoginScreen>() != nullptr; }

    QDateTime m_now;
    FixedClock *m_clock = nullptr;
    std::unique_ptr<AppTestBed> m_bed;
};

void tst_IdleLock::init()
{
    m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 0));
    auto clock = std::make_unique<FixedClock>(m_now);
    m_clock = clock.get();
    Clock::setInstance(std::move(clock));
    m_bed = std::make_unique<AppTestBed>(tenMinuteShop());
    QVERIFY(m_bed->signIn());
    QVERIFY(m_bed->dashboard());
    QVERIFY(QTest::qWaitForWindowExposed(m_bed->navigator));
    QCOMPARE(m_bed->store->business().auto_lock_minutes, 10);
}

void tst_IdleLock::cleanup()
{
    m_bed.reset();
    Clock::setInstance(nullptr);
    m_clock = nullptr;
}

void tst_IdleLock::idlePeriodEndsAtTheNextTick()
{
    const InactivityWatch *watch = m_bed->root->inactivityWatch();
    QVERIFY(watch);
    QVERIFY(watch->timer().isActive());
    QCOMPARE(watch->timer().interval(), 30 * 1000);

    advance(9 * 60 + 59);
    tick();
    QVERIFY(m_bed->dashboard());
    advance(1);
    tick();
    QTRY_VERIFY(locked());
    QCOMPARE(m_bed->navigator->depth(), 1);
    QVERIFY(!m_bed->store->session().current_user);
    QVERIFY(!m_bed->store->business().business_id);
    QVERIFY(!m_bed->client->hasSession());
    QVERIFY(!m_bed->root->inactivityWatch());
    QTRY_COMPARE(m_bed->fake->requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
}

void tst_IdleLock::inputOnThePage_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("keepsSession");
    QTest::newRow("a key in the till's scan field") << "key in scanner" << true;
    QTest::newRow("a click on the page") << "click" << true;
    QTest::newRow("moving the mouse over the page") << "hover" << false;
}

void tst_IdleLock::inputOnThePage()
{
    QFETCH(QString, input);
    QFETCH(bool, keepsSession);

    OwnerDashboardScreen *dashboard = m_bed->dashboard();
    dashboard->goToSection(DashboardSections::sales);
    auto *scanner = dashboard->findChild<QLineEdit *>(QStringLiteral("salesScannerEdit"));
    QVERIFY(scanner);
    QTRY_VERIFY(scanner->isVisible());

    // Once a minute for a quarter of an hour, the tick after each.
    for (int minute = 1; minute <= 15; ++minute) {
        advance(60);
        const QPoint where(600 + minute * 10, 420); // in the section, right of the sidebar
        if (input == QLatin1String("key in scanner"))
            QTest::keyClick(scanner, Qt::Key_1);
        else if (input == QLatin1String("click"))
            QTest::mouseClick(dashboard, Qt::LeftButton, {}, where);
        else
            QTest::mouseMove(dashboard, where);
        tick();
        if (!keepsSession && minute >= 10)
            break;
    }
    if (keepsSession) {
        QVERIFY(m_bed->dashboard());
        QVERIFY(m_bed->store->session().current_user);
        // The typing reached the scan field as usual.
        if (input == QLatin1String("key in scanner"))
            QCOMPARE(scanner->text(), QString(15, QLatin1Char('1')));
        // Ten idle minutes after the last input the lock comes all the same.
        advance(10 * 60);
        tick();
    }
    QTRY_VERIFY(locked());
    QVERIFY(!m_bed->store->session().current_user);
}

void tst_IdleLock::offlineTillStillLocks()
{
    LogCapture log;
    m_bed->goOffline();
    advance(10 * 60);
    tick();
    // Signed out here, whatever the backend; the store is empty and sign-in is shown.
    QTRY_VERIFY(locked());
    QVERIFY(!m_bed->store->session().current_user);
    QVERIFY(m_bed->store->catalogue().products.isEmpty());
    QVERIFY(!m_bed->client->hasSession());
    QTRY_COMPARE(log.matching(QStringLiteral("Ledgora idle lock sign out: ")).size(), 1);
}

// The checkout page is pushed above the dashboard, not inside it: typing there is work too.
void tst_IdleLock::inputOnAScreenAboveThePageCounts()
{
    auto *checkout = new QLineEdit;
    checkout->setObjectName(QStringLiteral("checkoutStandInEdit"));
    m_bed->navigator->push(checkout);
    QTRY_VERIFY(checkout->isVisible());
    for (int minute = 1; minute <= 15; ++minute) {
        advance(60);
        QTest::keyClick(checkout, Qt::Key_5);
        tick();
    }
    QVERIFY(!locked());
    QVERIFY(m_bed->store->session().current_user);
    advance(10 * 60);
    tick();
    QTRY_VERIFY(locked());
}

// Sign-out with no backend to answer: sign-in and an empty store all the same, no session left
// to send anything with, and the failure only in the debug log.
void tst_IdleLock::signOutOfflineEndsOnSignIn()
{
    LogCapture log;
    OwnerDashboardScreen *dashboard = m_bed->dashboard();
    QPointer<OwnerDashboardScreen> watched(dashboard);
    m_bed->goOffline();
    ConfirmDialog::setNextAnswer(true);
    dashboard->signOut();
    QTRY_VERIFY(locked());
    QCOMPARE(m_bed->navigator->depth(), 1);
    QVERIFY(!m_bed->store->session().current_user);
    QVERIFY(!m_bed->store->business().business_id);
    QVERIFY(m_bed->store->catalogue().products.isEmpty());
    QVERIFY(!m_bed->client->hasSession());
    QTRY_VERIFY(watched.isNull());
    QTRY_COMPARE(log.matching(QStringLiteral("Ledgora sign out: ")).size(), 1);
}

// The client loses its session by itself (as when the service refuses its refresh token): the
// dashboard does not stay to send requests without a token.
void tst_IdleLock::lostSessionEndsOnSignIn()
{
    m_bed->goOffline();
    m_bed->client->signOut(); // the client forgets its session before the request would leave
    QTRY_VERIFY(locked());
    QVERIFY(!m_bed->store->session().current_user);
    QVERIFY(m_bed->store->catalogue().products.isEmpty());
}

void tst_IdleLock::dialogOpenAtLockClosesSafely_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("sign-out question") << "signOut";
    QTest::newRow("business information") << "editBusiness";
    QTest::newRow("owner password") << "changePassword";
    QTest::newRow("lock period") << "autoLock";
    QTest::newRow("delete question") << "deleteBusiness";
}

void tst_IdleLock::dialogOpenAtLockClosesSafely()
{
    QFETCH(QString, dialog);
    OwnerDashboardScreen *dashboard = m_bed->dashboard();
    QPointer<OwnerDashboardScreen> watched(dashboard);
    m_bed->fake->clearRequests();

    // The lock strikes from inside the dialog's wait.
    QString opened;
    whenDialogOpens([&](QDialog *open) {
        opened = open->objectName();
        advance(10 * 60);
        tick();
    });
    if (dialog == QLatin1String("signOut"))
        dashboard->signOut();
    else if (dialog == QLatin1String("editBusiness"))
        editBusinessDialog(*dashboard);
    else if (dialog == QLatin1String("changePassword"))
        changePasswordDialog(*dashboard);
    else if (dialog == QLatin1String("autoLock"))
        autoLockDialog(*dashboard);
    else
        deleteBusinessConfirm(*dashboard);

    QTRY_VERIFY(locked());
    QVERIFY(!opened.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watched.isNull());
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY2(!(qobject_cast<QDialog *>(window) && window->isVisible()), qPrintable(window->objectName()));
    // The closed dialog counted as cancelled: nothing but the sign-out went to the backend.
    QTRY_COMPARE(m_bed->changesSent(), QStringList{QStringLiteral("POST /auth/v1/logout")});
}

void tst_IdleLock::savingTheLockPeriodRestartsTheIdleClock()
{
    OwnerDashboardScreen *dashboard = m_bed->dashboard();
    QJsonObject saved = m_bed->fake->table(QStringLiteral("businesses")).at(0).toObject();
    saved["auto_lock_minutes"] = 10;
    // The update answers with the row it changed (nothing else asks for businesses from here).
    m_bed->script(QStringLiteral("/rest/v1/businesses?"), 200,
                  QJsonDocument(QJsonArray{saved}).toJson(QJsonDocument::Compact));

    advance(9 * 60);
    // Saved unchanged: still written, and the idle period starts again.
    whenDialogOpens([](QDialog *open) {
        open->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    });
    autoLockDialog(*dashboard);
    QTRY_COMPARE(m_bed->store->session().lastActivity(), m_now);
    const std::vector<RecordedRequest> requests = m_bed->fake->requests();
    QCOMPARE(requests.back().method, QStringLiteral("PATCH"));
    QCOMPARE(requests.back().json().toObject(), (QJsonObject{{"auto_lock_minutes", 10}}));
    advance(9 * 60);
    tick();
    QVERIFY(m_bed->dashboard());
    advance(60);
    tick();
    QTRY_VERIFY(locked());
}

QTEST_MAIN(tst_IdleLock)
#include "tst_idle_lock.moc"
