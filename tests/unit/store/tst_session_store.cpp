// Signing in and out: the session part of the store against a scripted backend on loopback.

#include "LogCapture.h"
#include "StoreTestBed.h"

#include "core/models/AppError.h"
#include "core/models/Clock.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ledgora;
using namespace storetest;
using namespace std::chrono_literals;

namespace {

// The trailing Z in the text makes the result a UTC time under Qt::ISODate.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// A signed-in user differing only in role and branch. Owners are made here without a branch.
SessionUser user(UserRole role, const QString &branchId = QString())
{
    return SessionUser{QStringLiteral("u1"), QStringLiteral("Ada"), role, branchId};
}

} // namespace

// Two lifetimes meet here: the fixed clock is put in place once for the whole class, while each
// test function and data row gets its own bed with store, client and fake backend.
class tst_SessionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void roleChecks();
    void friendlyLastAuthError_data();
    void friendlyLastAuthError();
    void recordLoginWithoutSessionDoesNothing();
    void signInFailures_data();
    void signInFailures();
    void signInTrimsEmailAndCountsLogin();
    void failedLoginTrackingStillSignsIn();
    void signInAndOutAreAnnounced();
    void signOutEndsHereWhateverTheServerSays_data();
    void signOutEndsHereWhateverTheServerSays();
    void signOutSendsQueuedWritesFirst();
    void signOutDropsWritesThatCannotBeSent();

private:
    // The moment the fixed clock shows, and so the login time the tests expect.
    const QDateTime m_now = utc("2025-02-01T12:00:00Z");
    std::unique_ptr<StoreTestBed> m_bed;
};

void tst_SessionStore::initTestCase()
{
    // Converting to local time keeps the same instant. QDateTime compares instants, so times taken
    // from this clock still equal m_now, which is in UTC.
    Clock::setInstance(std::make_unique<FixedClock>(m_now.toLocalTime()));
}

void tst_SessionStore::cleanupTestCase()
{
    // The clock is set through a static call and lives outside the bed, so resetting the bed in
    // cleanup would not take it out.
    Clock::setInstance(nullptr);
}

void tst_SessionStore::init()
{
    m_bed = std::make_unique<StoreTestBed>();
}

void tst_SessionStore::cleanup()
{
    m_bed.reset();
}

void tst_SessionStore::roleChecks()
{
    SessionStore &session = m_bed->store.session();
    QVERIFY(!session.isOwner());
    QVERIFY(session.isCashier()); // signed out counts as the narrowest role
    // The role checks read current_user afresh on each call, so setting the field is enough and no
    // request is needed.
    session.current_user = user(UserRole::owner);
    QVERIFY(session.isOwner());
    QVERIFY(!session.isCashier());
    session.current_user = user(UserRole::cashier, "b1");
    QVERIFY(!session.isOwner());
    QVERIFY(session.isCashier());
    // An accountant is neither owner nor cashier, so isCashier must not be written as the opposite
    // of isOwner.
    session.current_user = user(UserRole::accountant, "b1");
    QVERIFY(!session.isOwner());
    QVERIFY(!session.isCashier());
}

void tst_SessionStore::friendlyLastAuthError_data()
{
    // An optional column lets a row tell no stored error from a stored but empty one. Both must
    // show the fallback.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("needsVerification");

    const QString fallback = QStringLiteral("Email or password is incorrect.");
    const QString offline =
        QStringLiteral("Could not connect right now. Check your internet connection and try again.");
    QTest::newRow("absent") << std::optional<QString>() << fallback << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << fallback << false;
    // Spaces and tabs alone count as no message, so the user never sees a blank error.
    QTest::newRow("blanks") << std::optional<QString>(" \t ") << fallback << false;
    QTest::newRow("sentence") << std::optional<QString>(offline) << offline << false;
    const QString unconfirmed =
        QStringLiteral("Email not confirmed. Please verify your email before signing in.");
    QTest::newRow("unconfirmed") << std::optional<QString>(unconfirmed) << unconfirmed << true;
    // The words are matched without regard to case, but the text is shown just as it was stored.
    QTest::newRow("confirm your email, any case")
        << std::optional<QString>("Please CONFIRM YOUR EMAIL") << "Please CONFIRM YOUR EMAIL" << true;
}

void tst_SessionStore::friendlyLastAuthError()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, shown);
    QFETCH(bool, needsVerification);
    SessionStore &session = m_bed->store.session();
    // Both answers come from this one stored text: what to show, and whether the user should be
    // sent to verify the address.
    session.last_auth_error = stored;
    QCOMPARE(session.friendlyLastAuthError(QStringLiteral("Email or password is incorrect.")), shown);
    QCOMPARE(session.lastSignInNeedsEmailVerification(), needsVerification);
}

void tst_SessionStore::recordLoginWithoutSessionDoesNothing()
{
    AppStore &store = m_bed->store;
    // The staff list does hold a matching kind of record, so the count staying at 0 comes from
    // there being no signed-in user, not from an empty list.
    store.staff().employees = {EmployeeRecord{QStringLiteral("u1")}};
    QSignalSpy changed(&store, &AppStore::changed);
    // The call is a coroutine; waitFor runs the event loop until it has finished, so the checks
    // below see its final state.
    QCoro::waitFor(store.session().recordSuccessfulLogin());
    QCOMPARE(store.staff().employees.first().login_count, 0);
    QCOMPARE(changed.count(), 0);
}

// The first three rows fail at the token request, the last one later, while loading. Each row
// gives both the text for the user and the line for the log, which keeps the server's own wording.
void tst_SessionStore::signInFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("noBusiness");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("logged");

    QTest::newRow("wrong password")
        << 400 << QByteArray(R"({"code":"invalid_credentials","msg":"Invalid login credentials"})")
        << false << "Email or password is incorrect." << false
        << "Ledgora sign in: Invalid login credentials";
    QTest::newRow("unconfirmed address")
        << 400 << QByteArray(R"({"code":"email_not_confirmed","msg":"Email not confirmed"})") << false
        << "Email not confirmed. Please verify your email before signing in." << true
        << "Ledgora sign in: Email not confirmed";
    QTest::newRow("too many attempts")
        << 429 << QByteArray(R"({"code":"over_request_rate_limit","msg":"Request rate limit reached"})")
        << false << "Too many requests were made. Please wait a moment and try again." << false
        << "Ledgora sign in: Request rate limit reached";
    // Status 0 means no refusal is set up, so authentication goes through. The sign-in then fails
    // because the businesses table is empty, and the log prefix changes to sign in/load.
    QTest::newRow("no business visible")
        << 0 << QByteArray() << true << "Could not sign in right now. Please try again." << false
        << "Ledgora sign in/load: This account is not assigned to a Ledgora Business workspace.";
}

void tst_SessionStore::signInFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, noBusiness);
    QFETCH(QString, shown);
    QFETCH(bool, verify);
    QFETCH(QString, logged);
    if (status)
        m_bed->fake.refuse(QStringLiteral("/auth/v1/token"), status, body);
    if (noBusiness)
        m_bed->fake.setTable(QStringLiteral("businesses"), {});
    // An error from an earlier attempt must be replaced. No row expects this text, so one that
    // stayed behind would fail the comparison of the shown message.
    m_bed->store.session().last_auth_error = QStringLiteral("left over");

    // Has to exist before the sign-in starts, or the line it logs would be missed.
    LogCapture log;
    QCOMPARE(QCoro::waitFor(m_bed->store.session().signIn(myEmail, QStringLiteral("pw"))), false);
    QCOMPARE(m_bed->store.session().friendlyLastAuthError(QStringLiteral("Email or password is incorrect.")), shown);
    QCOMPARE(m_bed->store.session().lastSignInNeedsEmailVerification(), verify);
    // Matters most in the row without a business: the server accepted the login there, yet no user
    // may stay set after the failed load.
    QVERIFY(!m_bed->store.session().current_user);
    // The prefix matches both the sign in and the sign in/load lines, so this also checks that one
    // failure is logged once, not at both stages.
    QCOMPARE(log.matching(QStringLiteral("Ledgora sign in")), QStringList{logged});
}

void tst_SessionStore::signInTrimsEmailAndCountsLogin()
{
    m_bed->fake.setUser(cashier, QStringLiteral("chidi@shop.test"));
    QSignalSpy changed(&m_bed->store, &AppStore::changed);
    // The blanks around the address must not stop the sign-in.
    QCOMPARE(QCoro::waitFor(m_bed->store.session().signIn(QStringLiteral("  chidi@shop.test "), QStringLiteral(" pass word "))),
             true);
    QVERIFY(!m_bed->store.session().last_auth_error);

    const QStringList tokenCalls = m_bed->fake.requestsTo(QStringLiteral("/auth/v1/token"));
    QCOMPARE(tokenCalls.size(), 1);
    QCOMPARE(m_bed->fake.requestsTo(QStringLiteral("/rest/v1/rpc/record_login")).size(), 1);
    // Counted once, in the business signed into.
    for (const RecordedRequest &request : m_bed->fake.requests()) {
        // The whole body is compared, so any field beyond the business id would fail here.
        if (request.path.endsWith(QLatin1String("/rpc/record_login")))
            QCOMPARE(request.json().toObject(), (QJsonObject{{"p_business_id", "biz"}}));
    }

    QCOMPARE(m_bed->store.session().current_user->role, UserRole::cashier);
    QCOMPARE(m_bed->store.session().current_user->branch_id, QStringLiteral("b1"));
    // The login shows at once, without a reload.
    const EmployeeRecord &self = m_bed->store.staff().employees.at(0);
    QCOMPARE(self.user_id, cashier);
    // The loaded record already has earlier logins, and this one brings both the count and the
    // history to 3. It is added to the local record, since nothing is loaded again after the login
    // is recorded.
    QCOMPARE(self.login_count, 3);
    QCOMPARE(self.last_login_at, std::optional<QDateTime>(m_now));
    QCOMPARE(self.login_history.size(), 3);
    // The history runs newest first, so the login just made is at the front. The fixed clock is
    // what allows an exact comparison.
    QCOMPARE(self.login_history.first(), m_now);
    QCOMPARE(changed.count(), 3); // load start, load end, login recorded
}

void tst_SessionStore::failedLoginTrackingStillSignsIn()
{
    m_bed->fake.setUser(cashier, QStringLiteral("chidi@shop.test"));
    // Only the login count is refused; the token request and the load still work. Counting is a
    // side matter, so its failure must not turn into a failed sign-in.
    m_bed->fake.refuse(QStringLiteral("/rest/v1/rpc/record_login"), 500, R"({"message":"tracking down"})");
    LogCapture log;
    QCOMPARE(QCoro::waitFor(m_bed->store.session().signIn(QStringLiteral("chidi@shop.test"), QStringLiteral("pw"))), true);
    QCOMPARE(log.matching(QStringLiteral("Ledgora login tracking: ")).size(), 1);
    QVERIFY(log.matching(QStringLiteral("Ledgora login tracking: ")).first().contains(
        QStringLiteral("tracking down")));
    // The failure belongs in the log and not in last_auth_error, which would show the user a
    // sign-in error after a sign-in that worked.
    QVERIFY(!m_bed->store.session().last_auth_error);
}

// Whether the server agrees, breaks down or no longer knows the session, the same local result is
// expected in the test below.
void tst_SessionStore::signOutEndsHereWhateverTheServerSays_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("server agrees") << 204 << QByteArray();
    QTest::newRow("server fails") << 500 << QByteArray(R"({"msg":"server trouble"})");
    QTest::newRow("session already gone there") << 403 << QByteArray(R"({"code":403,"error_code":"session_not_found","msg":"Session not found"})");
}

void tst_SessionStore::signOutEndsHereWhateverTheServerSays()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_bed->signInDirectly();
    // Loads real data first, so the empty business name and sales after signing out show that
    // something was cleared. An empty text here stands for no failure.
    QCOMPARE(failureOf(m_bed->store.workspace().loadWorkspace()), QString());
    // The 204 row sets nothing up and relies on the fake's usual answer.
    if (status != 204)
        m_bed->fake.refuse(QStringLiteral("/auth/v1/logout"), status, body);
    // Signing out clears the workspace but must leave the last sign-in error as it is, which is
    // checked further down.
    m_bed->store.session().last_auth_error = QStringLiteral("kept");
    QSignalSpy changed(&m_bed->store, &AppStore::changed);
    QSignalSpy signedOut(&m_bed->store.session(), &SessionStore::signedOut);
    LogCapture log;

    // The session, user and workspace checks that follow do not wait: they must hold as soon as
    // signOut returns, whatever becomes of the request to the server.
    QCOMPARE(failureOf(m_bed->store.session().signOut()), QString());
    QVERIFY(!m_bed->client.hasSession());
    QVERIFY(!m_bed->store.session().current_user);
    QVERIFY(m_bed->store.business().business_name.isEmpty());
    QVERIFY(m_bed->store.till().sales.isEmpty());
    QCOMPARE(m_bed->store.session().last_auth_error, std::optional<QString>("kept"));
    // Clearing the whole workspace is announced once, not once for each part of the store.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(signedOut.count(), 1);
    // The server's copy is ended in the background; a refusal is only logged.
    QTRY_COMPARE(m_bed->fake.requestsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
    // The reply can arrive after signOut has returned, so the log line is waited for rather than
    // read at once.
    if (status == 500)
        QTRY_COMPARE(log.matching(QStringLiteral("Ledgora sign out: ")).size(), 1);
}

void tst_SessionStore::signInAndOutAreAnnounced()
{
    AppStore &store = m_bed->store;
    QSignalSpy signedIn(&store.session(), &SessionStore::signedIn);
    QSignalSpy signedOut(&store.session(), &SessionStore::signedOut);

    // A failed sign-in announces nothing.
    m_bed->fake.refuse(QStringLiteral("/auth/v1/token"), 400,
                       R"({"code":"invalid_credentials","msg":"Invalid login credentials"})");
    QVERIFY(!QCoro::waitFor(store.session().signIn(myEmail, QStringLiteral("wrong"))));
    QCOMPARE(signedIn.count(), 0);

    // Without this the next sign-in would meet the same 400 again.
    m_bed->fake.clearRefusals();
    // Listeners of signedIn find the workspace loaded.
    bool loadedWhenAnnounced = false;
    // The state is sampled inside the handler, at the moment of the signal. Checked after signIn
    // has returned, it would be true even if the signal had come before the load.
    connect(&store.session(), &SessionStore::signedIn, this,
            [&] { loadedWhenAnnounced = store.business().business_id.has_value(); });
    QVERIFY(QCoro::waitFor(store.session().signIn(myEmail, QStringLiteral("pw"))));
    QCOMPARE(signedIn.count(), 1);
    QVERIFY(loadedWhenAnnounced);

    QCOMPARE(failureOf(store.session().signOut()), QString());
    QCOMPARE(signedOut.count(), 1);
    QVERIFY(!store.session().current_user);
}

void tst_SessionStore::signOutSendsQueuedWritesFirst()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    // Slows each audit write by 300 ms, so both are still queued when signOut is called and it
    // really has to wait for them.
    m_bed->fake.setSlowTable(QStringLiteral("audit_logs"), 300);
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    store.auditTrail().audit(QStringLiteral("Product updated"), QStringLiteral("Rice"));
    QCOMPARE(store.writes().pending(), 2);

    LogCapture log;
    QCOMPARE(failureOf(store.session().signOut()), QString());
    // Both entries reached the backend, in order, before the session ended.
    const QJsonArray stored = m_bed->fake.table(QStringLiteral("audit_logs"));
    // One entry is in the table from the start, so the two new ones are at positions 1 and 2.
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(1).toObject().value("action").toString(), QStringLiteral("Product added"));
    QCOMPARE(stored.at(2).toObject().value("action").toString(), QStringLiteral("Product updated"));
    // The logout request must come after the queued writes, which still need the session. It goes
    // out in the background, hence the wait.
    QTRY_COMPARE(m_bed->fake.requests().back().path, QStringLiteral("/auth/v1/logout"));
    QVERIFY(log.matching(QStringLiteral("Supabase write failed")).isEmpty());
    QVERIFY(store.writes().isIdle());
}

void tst_SessionStore::signOutDropsWritesThatCannotBeSent()
{
    AppStore &store = m_bed->store;
    m_bed->signInAndLoad();
    // The first write hangs longer than sign-out waits; the two behind it are never sent.
    m_bed->fake.setSlowTable(QStringLiteral("audit_logs"), int(SessionStore::signOutWriteWait.count()) + 1500);
    store.auditTrail().audit(QStringLiteral("Product added"), QStringLiteral("Rice"));
    store.auditTrail().audit(QStringLiteral("Product updated"), QStringLiteral("Rice"));
    // A write to another table, so the log shows that the whole queue is dropped and not just the
    // audit entries. The last argument is the label that appears in the log line.
    store.guard(AppStore::Write([&store] {
                    return store.client().insert(QStringLiteral("expenses"), QJsonObject{{"id", "x9"}});
                }),
                false, QStringLiteral("insert into expenses"));

    LogCapture log;
    // Writes that could not be sent do not make the sign-out fail; they are reported in the log
    // instead.
    QCOMPARE(failureOf(store.session().signOut()), QString());
    QVERIFY(!store.session().current_user);
    const QString dropped = QStringLiteral("Ledgora Supabase write failed: not sent before sign-out (%1)");
    // One line for each dropped write, in queue order. The first audit entry is missing here
    // because it was already on its way when the wait ran out.
    QCOMPARE(log.matching(QStringLiteral("not sent before sign-out")),
             (QStringList{dropped.arg(QStringLiteral("insert into audit_logs")),
                          dropped.arg(QStringLiteral("insert into expenses"))}));
    // Nothing of the dropped writes goes out later.
    QTRY_VERIFY_WITH_TIMEOUT(store.writes().isIdle(), 5000);
    // A request sent just after the queue falls idle would still show up within this short pause.
    QTest::qWait(100);
    QStringList posts;
    for (const RecordedRequest &request : m_bed->fake.requests()) {
        // Keeps the posts that could come from the queue: the prefix leaves out the sign-in and
        // sign-out calls, and the watermark call is a post the test did not queue.
        if (request.method == QLatin1String("POST") && request.path.startsWith(QLatin1String("/rest/"))
            && request.path != QLatin1String("/rest/v1/rpc/sync_business_watermark"))
            posts.append(request.path);
    }
    // Just the first audit entry, sent before the wait ran out. Neither the second one nor the
    // expense may appear.
    QCOMPARE(posts, QStringList{QStringLiteral("/rest/v1/audit_logs")});
}

// Starts a QCoreApplication without a GUI, which gives the network calls and coroutines the event
// loop they need.
QTEST_GUILESS_MAIN(tst_SessionStore)
#include "tst_session_store.moc"
