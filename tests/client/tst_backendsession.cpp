// The client's session: refresh before expiry, sign-out that always ends locally, persistence
// between runs, and the in-memory sign-up client.
#include "ClientTestSupport.h"
#include "FakeBackend.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;

namespace {

const QByteArray expiredTokenBody =
    R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})";

// Answers the refresh grant with a new session and every table read with no rows.
FakeBackend::Handler refreshingBackend(int *refreshes)
{
    return [refreshes](const RecordedRequest &request) {
        if (request.path == "/auth/v1/token") {
            ++*refreshes;
            return ScriptedResponse::json(200, sessionBody("new-access", "new-refresh", 3600));
        }
        return ScriptedResponse::json(200, "[]");
    };
}

} // namespace

class tst_BackendSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void freshTokenIsNotRefreshed();
    void tokenNearExpiryIsRefreshedFirst();
    void concurrentCallsShareOneRefresh();
    void refusedRefreshEndsTheSession();
    void refreshFinishingAfterSignOutIsDropped();
    void failedRefreshOnServerErrorKeepsTheSession();
    void expiredTokenAnswerRefreshesAndRetriesOnce();

    void signOutEndsLocally_data();
    void signOutEndsLocally();
    void signOutOfExpiredSessionRefreshesFirst();
    void signOutOfflineStillEndsLocally();
    void signOutWithoutSessionCallsNothing();

    void fileStorageIsOwnerOnly();
    void sessionSurvivesRestartAndSignOutClearsIt();
    void persistentStorageRoundTrip();
    void signUpClientKeepsOwnerSession();
};

void tst_BackendSession::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_BackendSession::freshTokenIsNotRefreshed()
{
    FakeBackend server;
    int refreshes = 0;
    server.setHandler(refreshingBackend(&refreshes));
    auto client = makeClient(server.url(), storedSession("old-access", "old-refresh", 3600));
    QVERIFY(run(client->select(Query("products"))).value);
    QCOMPARE(refreshes, 0);
    QCOMPARE(server.lastRequest().header("authorization"), QStringLiteral("Bearer old-access"));
}

void tst_BackendSession::tokenNearExpiryIsRefreshedFirst()
{
    FakeBackend server;
    int refreshes = 0;
    server.setHandler(refreshingBackend(&refreshes));
    MemorySessionStorage *storage = nullptr;
    auto client =
        makeClient(server.url(), storedSession("old-access", "old-refresh", 60), &storage);
    QSignalSpy changed(client.get(), &BackendClient::sessionChanged);

    QVERIFY(run(client->rpc("record_login", {})).value);
    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), 2);
    QCOMPARE(sent[0].method, QStringLiteral("POST"));
    QCOMPARE(sent[0].path, QStringLiteral("/auth/v1/token"));
    QCOMPARE(sent[0].query, QStringLiteral("grant_type=refresh_token"));
    QCOMPARE(sent[0].header("authorization"), "Bearer " + testKey);
    QCOMPARE(sent[0].json(), QJsonValue(QJsonObject{{"refresh_token", "old-refresh"}}));
    QCOMPARE(sent[1].path, QStringLiteral("/rest/v1/rpc/record_login"));
    QCOMPARE(sent[1].header("authorization"), QStringLiteral("Bearer new-access"));

    QCOMPARE(client->currentSession()->refreshToken, QStringLiteral("new-refresh"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(storage->load()->contains("new-refresh"));
}

void tst_BackendSession::concurrentCallsShareOneRefresh()
{
    FakeBackend server;
    int refreshes = 0;
    server.setHandler(refreshingBackend(&refreshes));
    auto client = makeClient(server.url(), storedSession("old-access", "old-refresh", 10));

    auto three = [](BackendClient &c) -> QCoro::Task<int> {
        auto a = c.select(Query("products"));
        auto b = c.select(Query("sales"));
        auto f = c.invokeFunction("business-ai-assistant", {});
        const int rows = (co_await std::move(a)).size() + (co_await std::move(b)).size();
        co_await std::move(f);
        co_return rows + 1;
    };
    const auto outcome = run(three(*client));
    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    QCOMPARE(refreshes, 1);
    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), 4);
    for (size_t i = 1; i < sent.size(); ++i)
        QCOMPARE(sent[i].header("authorization"), QStringLiteral("Bearer new-access"));
}

void tst_BackendSession::refreshFinishingAfterSignOutIsDropped()
{
    // The refresh answer arrives only after the user has signed out: it must bring back neither
    // the session in memory nor the stored one.
    FakeBackend server;
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/auth/v1/token") {
            ScriptedResponse slow = ScriptedResponse::json(200, sessionBody("late-access", "late-refresh", 3600));
            slow.delayMs = 300;
            return slow;
        }
        if (request.path == "/auth/v1/logout")
            return ScriptedResponse::empty(204);
        return ScriptedResponse::json(200, "[]");
    });
    MemorySessionStorage *storage = nullptr;
    auto client = makeClient(server.url(), storedSession("old-access", "old-refresh", 10), &storage);

    auto readThenSignOut = [](BackendClient &c) -> QCoro::Task<void> {
        QCoro::Task<QJsonArray> read = c.select(Query("products")); // starts the refresh
        co_await c.signOut();
        try {
            co_await std::move(read);
        } catch (...) {
            // Signed out meanwhile: the read may fail; what matters is the session.
        }
    };
    run(readThenSignOut(*client));
    QTest::qWait(400);
    QVERIFY(!client->hasSession());
    QVERIFY(!storage->load().has_value() || !storage->load()->contains("late-refresh"));
}

void tst_BackendSession::refusedRefreshEndsTheSession()
{
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(
        400,
        R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})"));
    MemorySessionStorage *storage = nullptr;
    auto client =
        makeClient(server.url(), storedSession("old-access", "old-refresh", 30), &storage);
    QSignalSpy changed(client.get(), &BackendClient::sessionChanged);

    const auto outcome = run(client->select(Query("products")));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), BackendError::Kind::Auth);
    QCOMPARE(outcome.error->code(), QStringLiteral("refresh_token_not_found"));
    QCOMPARE(server.requestCount(), 1); // the read itself never went out
    QVERIFY(!client->hasSession());
    QVERIFY(!storage->load());
    QCOMPARE(changed.count(), 1);
}

void tst_BackendSession::failedRefreshOnServerErrorKeepsTheSession()
{
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(503, R"({"message":"upstream unavailable"})"));
    auto client = makeClient(server.url(), storedSession("old-access", "old-refresh", 30));
    QVERIFY(run(client->select(Query("products"))).error);
    QVERIFY(client->hasSession());
    QCOMPARE(client->currentSession()->refreshToken, QStringLiteral("old-refresh"));
}

void tst_BackendSession::expiredTokenAnswerRefreshesAndRetriesOnce()
{
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(401, expiredTokenBody));
    server.enqueue(ScriptedResponse::json(200, sessionBody("new-access", "new-refresh", 3600)));
    server.enqueue(ScriptedResponse::json(200, R"([{"id":"a1"}])"));
    auto client = makeClient(server.url(), storedSession("old-access", "old-refresh", 3600));

    const auto outcome = run(client->select(Query("products")));
    QVERIFY2(outcome.value, outcome.error ? outcome.error->what() : "");
    QCOMPARE(outcome.value->size(), 1);
    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), 3);
    QCOMPARE(sent[1].path, QStringLiteral("/auth/v1/token"));
    QCOMPARE(sent[2].header("authorization"), QStringLiteral("Bearer new-access"));

    // A second expiry answer right after a refresh is passed on, not retried forever.
    server.clearRequests();
    server.enqueue(ScriptedResponse::json(401, expiredTokenBody));
    server.enqueue(ScriptedResponse::json(200, sessionBody("newer-access", "newer-refresh", 3600)));
    server.enqueue(ScriptedResponse::json(401, expiredTokenBody));
    const auto again = run(client->select(Query("products")));
    QVERIFY(again.error);
    QVERIFY(again.error->toString().contains("JWT expired"));
    QCOMPARE(server.requestCount(), 3);
}

void tst_BackendSession::signOutEndsLocally_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("ended") << 204 << QByteArray() << true;
    QTest::newRow("unauthorised") << 401
                                  << QByteArray(R"({"code":"no_authorization","message":"x"})")
                                  << true;
    QTest::newRow("token refused")
        << 403 << QByteArray(R"({"code":"bad_jwt","message":"invalid JWT"})") << true;
    QTest::newRow("not found") << 404 << QByteArray(R"({"message":"Not Found"})") << true;
    QTest::newRow("session gone")
        << 400 << QByteArray(R"({"code":"session_not_found","message":"Session not found"})")
        << true;
    QTest::newRow("server failure is reported")
        << 500 << QByteArray(R"({"code":"unexpected_failure","message":"db down"})") << false;
}

void tst_BackendSession::signOutEndsLocally()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);

    FakeBackend server;
    server.enqueue(body.isEmpty() ? ScriptedResponse::empty(status)
                                  : ScriptedResponse::json(status, body));
    MemorySessionStorage *storage = nullptr;
    auto client = makeClient(server.url(), storedSession("access", "refresh", 3600), &storage);
    QSignalSpy changed(client.get(), &BackendClient::sessionChanged);

    const auto outcome = run(client->signOut());
    QCOMPARE(!outcome.error, succeeds);
    if (!succeeds)
        QCOMPARE(outcome.error->kind(), BackendError::Kind::Auth);
    QVERIFY(!client->hasSession());
    QVERIFY(!storage->load());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(server.lastRequest().path, QStringLiteral("/auth/v1/logout"));
    QCOMPARE(server.lastRequest().header("authorization"), QStringLiteral("Bearer access"));
}

void tst_BackendSession::signOutOfExpiredSessionRefreshesFirst()
{
    // A session left from yesterday: its access token cannot end it, its refresh token can.
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(200, sessionBody("fresh-access", "fresh-refresh", 3600)));
    server.enqueue(ScriptedResponse::empty(204));
    MemorySessionStorage *storage = nullptr;
    auto client =
        makeClient(server.url(), storedSession("stale-access", "stale-refresh", -80000), &storage);

    QVERIFY(!run(client->signOut()).error);
    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), 2);
    QCOMPARE(sent[0].json(), QJsonValue(QJsonObject{{"refresh_token", "stale-refresh"}}));
    QCOMPARE(sent[1].path, QStringLiteral("/auth/v1/logout"));
    QCOMPARE(sent[1].header("authorization"), QStringLiteral("Bearer fresh-access"));
    QVERIFY(!client->hasSession());
    QVERIFY(!storage->load()); // the refreshed session is never kept

    // A refresh token the server no longer knows: the session is over already.
    server.clearRequests();
    server.enqueue(
        ScriptedResponse::json(400, R"({"code":"session_expired","message":"Session expired"})"));
    auto other = makeClient(server.url(), storedSession("stale-access", "stale-refresh", -80000));
    QVERIFY(!run(other->signOut()).error);
    QCOMPARE(server.requestCount(), 1);
    QVERIFY(!other->hasSession());
}

void tst_BackendSession::signOutOfflineStillEndsLocally()
{
    MemorySessionStorage *storage = nullptr;
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())),
                             storedSession("access", "refresh", 3600),
                             &storage);
    const auto outcome = run(client->signOut());
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), BackendError::Kind::Network);
    QVERIFY(!client->hasSession());
    QVERIFY(!storage->load());
}

void tst_BackendSession::signOutWithoutSessionCallsNothing()
{
    FakeBackend server;
    auto client = makeClient(server.url());
    QVERIFY(!run(client->signOut()).error);
    QCOMPARE(server.requestCount(), 0);
}

void tst_BackendSession::fileStorageIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/session.json");
    auto storage = makeFileSessionStorage(path);
    QVERIFY(!storage->load());

    storage->save("first");
    QCOMPARE(QFile::permissions(path) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(*storage->load(), QByteArray("first"));

    // Replacing an existing file keeps it owner-only and leaves no temporary file behind.
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    storage->save("second");
    QCOMPARE(*storage->load(), QByteArray("second"));
    QCOMPARE(QFile::permissions(path) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QDir(dir.filePath("nested")).entryList(QDir::Files), QStringList{"session.json"});

    storage->clear();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!storage->load());
}

void tst_BackendSession::sessionSurvivesRestartAndSignOutClearsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("session.json");
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(200, sessionBody("access", "refresh", 3600)));
    {
        BackendClient client(server.url(), testKey, makeFileSessionStorage(path));
        QVERIFY(run(client.signInWithPassword("owner@example.com", "pw")).value);
        QVERIFY(QFile::exists(path));
    }
    BackendClient restarted(server.url(), testKey, makeFileSessionStorage(path));
    QSignalSpy changed(&restarted, &BackendClient::sessionChanged);
    QVERIFY(run(restarted.initialize()).value);
    QVERIFY(restarted.hasSession());
    QCOMPARE(restarted.currentSession()->refreshToken, QStringLiteral("refresh"));
    QCOMPARE(restarted.currentSession()->email(), QStringLiteral("owner@example.com"));
    QCOMPARE(server.requestCount(), 1); // restoring made no call

    server.enqueue(ScriptedResponse::empty(204));
    QVERIFY(!run(restarted.signOut()).error);
    QVERIFY(!QFile::exists(path));

    // A damaged file is dropped, not kept.
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("{not json");
    damaged.close();
    BackendClient third(server.url(), testKey, makeFileSessionStorage(path));
    run(third.initialize());
    QVERIFY(!third.hasSession());
    QVERIFY(!QFile::exists(path));
}

void tst_BackendSession::persistentStorageRoundTrip()
{
    // The OS secret store where there is one, else the owner-only file.
    auto storage = makePersistentSessionStorage();
    storage->clear();
    QVERIFY(!storage->load());
    storage->save("{\"access_token\":\"a\"}");
    QCOMPARE(storage->load().value_or(QByteArray()), QByteArray("{\"access_token\":\"a\"}"));
    if (QFile::exists(defaultSessionFilePath()))
        QCOMPARE(QFile::permissions(defaultSessionFilePath()) & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    storage->clear();
    QVERIFY(!storage->load());
    QVERIFY(!QFile::exists(defaultSessionFilePath()));
}

void tst_BackendSession::signUpClientKeepsOwnerSession()
{
    FakeBackend server;
    auto owner = makeClient(server.url(), storedSession("owner-access", "owner-refresh", 3600));
    QSignalSpy ownerChanged(owner.get(), &BackendClient::sessionChanged);
    auto signUpClient = owner->makeSignUpClient();
    QVERIFY(!signUpClient->autoRefreshEnabled());
    QVERIFY(!signUpClient->hasSession());

    // The employee's session expires soon, yet the sign-up client never refreshes it.
    server.enqueue(
        ScriptedResponse::json(200, sessionBody("employee-access", "employee-refresh", 30)));
    server.enqueue(ScriptedResponse::empty(204));
    const auto signedUp =
        run(signUpClient->signUp("cashier@example.com", "pw123456", {{"role", "cashier"}}));
    QVERIFY(signedUp.value && signedUp.value->session);
    QVERIFY(!run(signUpClient->signOut()).error);

    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), 2);
    QCOMPARE(sent[0].path, QStringLiteral("/auth/v1/signup"));
    QCOMPARE(sent[0].header("apikey"), testKey);
    QCOMPARE(sent[1].path, QStringLiteral("/auth/v1/logout"));
    QCOMPARE(sent[1].header("authorization"), QStringLiteral("Bearer employee-access"));

    QCOMPARE(owner->currentSession()->accessToken, QStringLiteral("owner-access"));
    QCOMPARE(ownerChanged.count(), 0);
}

QTEST_GUILESS_MAIN(tst_BackendSession)
#include "tst_backendsession.moc"
