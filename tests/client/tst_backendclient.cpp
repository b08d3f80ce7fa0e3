// The backend client against a scripted fake: what goes out for each call, and how answers and
// failures come back.
#include "ClientTestSupport.h"
#include "FakeBackend.h"

#include "core/backend/Responses.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace ledgora;

namespace {

const QString absent = QStringLiteral("<absent>");
const QString accessToken =
    QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJvd25lciJ9.c2lnbmF0dXJl");

using Call = std::function<QCoro::Task<void>(BackendClient &)>;

struct RequestCase
{
    bool signedIn = false;
    Call call;
    ScriptedResponse response;
    QString method;
    QString path;
    QString query;
    QMap<QString, QString> headers; // expected values; `absent` means the header must be missing
    QByteArray body;                // expected JSON; empty means no body
};

QJsonValue parse(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

template<typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

Q_DECLARE_METATYPE(RequestCase)

class tst_BackendClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestShapes_data();
    void requestShapes();

    void signInStoresSessionAndUser();
    void signUpTellsSessionUserAndIdentities_data();
    void signUpTellsSessionUserAndIdentities();
    void rpcAndFunctionBodiesDecode();
    void maybeSingleTakesAtMostOneRow();

    void authErrorShapes_data();
    void authErrorShapes();
    void databaseAndFunctionErrors();
    void unreadableBodyIsFormatError();

    void selectAllPagesInStableOrder_data();
    void selectAllPagesInStableOrder();
    void splitPagesHandEveryRowOnce_data();
    void splitPagesHandEveryRowOnce();

    void writesWithoutFilterAreRefused();
    void timeoutAndRefusedConnection();
    void transportErrorTexts_data();
    void transportErrorTexts();
};

void tst_BackendClient::requestShapes_data()
{
    QTest::addColumn<RequestCase>("c");

    const QMap<QString, QString> authKeyHeaders{{"apikey", testKey},
                                                {"authorization", "Bearer " + testKey},
                                                {"x-supabase-api-version", "2024-01-01"},
                                                {"content-type", "application/json;charset=UTF-8"}};
    const QByteArray session = sessionBody(accessToken, "r1");

    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(
                client.signUp("owner@example.com",
                              "S3cret-pass",
                              QJsonObject{{"business_name", "Acme"}, {"currency", "KES"}}));
        };
        c.response = ScriptedResponse::json(200, R"({"id":"u1","identities":[]})");
        c.method = "POST";
        c.path = "/auth/v1/signup";
        c.headers = authKeyHeaders;
        c.body = R"({"email":"owner@example.com","password":"S3cret-pass",
                     "data":{"business_name":"Acme","currency":"KES"},"gotrue_meta_security":{},
                     "code_challenge":null,"code_challenge_method":null})";
        QTest::newRow("sign up with metadata") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(client.signInWithPassword("owner@example.com", "S3cret-pass"));
        };
        c.response = ScriptedResponse::json(200, session);
        c.method = "POST";
        c.path = "/auth/v1/token";
        c.query = "grant_type=password";
        c.headers = authKeyHeaders;
        c.body =
            R"({"email":"owner@example.com","password":"S3cret-pass","gotrue_meta_security":{}})";
        QTest::newRow("password sign-in") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(client.verifyOtp("owner@example.com", "123456", OtpType::Email));
        };
        c.response = ScriptedResponse::json(200, session);
        c.method = "POST";
        c.path = "/auth/v1/verify";
        c.headers = authKeyHeaders;
        c.body =
            R"({"email":"owner@example.com","token":"123456","type":"email","gotrue_meta_security":{}})";
        QTest::newRow("verify e-mail code") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(client.verifyOtp("owner@example.com", "654321", OtpType::Recovery));
        };
        c.response = ScriptedResponse::json(200, session);
        c.method = "POST";
        c.path = "/auth/v1/verify";
        c.headers = authKeyHeaders;
        c.body =
            R"({"email":"owner@example.com","token":"654321","type":"recovery","gotrue_meta_security":{}})";
        QTest::newRow("verify recovery code") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) { return client.resendSignupCode("owner@example.com"); };
        c.response = ScriptedResponse::json(200, "{}");
        c.method = "POST";
        c.path = "/auth/v1/resend";
        c.headers = authKeyHeaders;
        c.body = R"({"email":"owner@example.com","type":"signup","gotrue_meta_security":{},
                     "code_challenge":null,"code_challenge_method":null})";
        QTest::newRow("resend sign-up code") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return client.resetPasswordForEmail("owner@example.com");
        };
        c.response = ScriptedResponse::json(200, "{}");
        c.method = "POST";
        c.path = "/auth/v1/recover";
        c.headers = authKeyHeaders;
        c.body = R"({"email":"owner@example.com","gotrue_meta_security":{},
                     "code_challenge":null,"code_challenge_method":null})";
        QTest::newRow("recovery e-mail") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.updatePassword("N3w-pass!", QStringLiteral("S3cret-pass")));
        };
        c.response = ScriptedResponse::json(200, R"({"id":"u1","email":"owner@example.com"})");
        c.method = "PUT";
        c.path = "/auth/v1/user";
        c.headers = authKeyHeaders;
        c.headers["authorization"] = "Bearer " + accessToken;
        c.body = R"({"password":"N3w-pass!","current_password":"S3cret-pass",
                     "code_challenge":null,"code_challenge_method":null})";
        QTest::newRow("password update with current password") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) { return discard(client.getUser()); };
        c.response = ScriptedResponse::json(200, R"({"id":"u1"})");
        c.method = "GET";
        c.path = "/auth/v1/user";
        c.headers = {{"apikey", testKey},
                     {"authorization", "Bearer " + accessToken},
                     {"x-supabase-api-version", "2024-01-01"},
                     {"content-type", absent}};
        QTest::newRow("current user") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) { return client.signOut(); };
        c.response = ScriptedResponse::empty(204);
        c.method = "POST";
        c.path = "/auth/v1/logout";
        c.query = "scope=local";
        c.headers = authKeyHeaders;
        c.headers["authorization"] = "Bearer " + accessToken;
        QTest::newRow("local sign-out") << c;
    }

    const QMap<QString, QString> readHeaders{{"apikey", testKey},
                                             {"authorization", "Bearer " + accessToken},
                                             {"accept-profile", "public"},
                                             {"content-profile", absent},
                                             {"accept", "application/json"},
                                             {"prefer", absent}};
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.select(Query("products")
                                             .select({"id", "name", "stock"})
                                             .whereEq("branch_id", "7f0c")
                                             .whereEq("is_active", true)
                                             .orderBy("name")
                                             .limitTo(50)));
        };
        c.response = ScriptedResponse::json(200, "[]");
        c.method = "GET";
        c.path = "/rest/v1/products";
        c.query = "select=id%2Cname%2Cstock&branch_id=eq.7f0c&is_active=eq.true"
                  "&order=name.asc.nullslast&limit=50";
        c.headers = readHeaders;
        QTest::newRow("select with filters, order and limit") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(client.select(
                Query("sales").whereIn("id", {"a1", "b,2"}).orderBy("created_at", false)));
        };
        c.response = ScriptedResponse::json(200, "[]");
        c.method = "GET";
        c.path = "/rest/v1/sales";
        c.query = "select=%2A&id=in.%28%22a1%22%2C%22b%2C2%22%29&order=created_at.desc.nullslast";
        c.headers = readHeaders;
        c.headers["authorization"] = "Bearer " + testKey; // signed out: the key is the bearer
        QTest::newRow("select signed out, in filter, descending") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.single(Query("businesses").whereEq("id", "9d")));
        };
        c.response = ScriptedResponse::json(200, R"({"id":"9d"})");
        c.method = "GET";
        c.path = "/rest/v1/businesses";
        c.query = "select=%2A&id=eq.9d";
        c.headers = readHeaders;
        c.headers["accept"] = "application/vnd.pgrst.object+json";
        QTest::newRow("single row asks for an object") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.maybeSingle(Query("business_members").whereEq("user_id", "u1")));
        };
        c.response = ScriptedResponse::json(200, "[]");
        c.method = "GET";
        c.path = "/rest/v1/business_members";
        c.query = "select=%2A&user_id=eq.u1";
        c.headers = readHeaders; // an array, decided by the client
        QTest::newRow("at most one row reads an array") << c;
    }

    const QMap<QString, QString> writeHeaders{{"apikey", testKey},
                                              {"authorization", "Bearer " + accessToken},
                                              {"content-profile", "public"},
                                              {"accept-profile", absent},
                                              {"content-type", "application/json"}};
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return client.insert("suppliers", QJsonObject{{"id", "s1"}, {"name", "Bidco"}});
        };
        c.response = ScriptedResponse::empty(201);
        c.method = "POST";
        c.path = "/rest/v1/suppliers";
        c.headers = writeHeaders;
        c.headers["prefer"] = "return=minimal";
        c.body = R"({"id":"s1","name":"Bidco"})";
        QTest::newRow("insert one row") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return client.insert("sale_items",
                                 QJsonArray{QJsonObject{{"id", "i1"}, {"quantity", 2}},
                                            QJsonObject{{"id", "i2"}, {"note", "x"}}});
        };
        c.response = ScriptedResponse::empty(201);
        c.method = "POST";
        c.path = "/rest/v1/sale_items";
        c.query = "columns=%22id%22%2C%22quantity%22%2C%22note%22";
        c.headers = writeHeaders;
        c.body = R"([{"id":"i1","quantity":2},{"id":"i2","note":"x"}])";
        QTest::newRow("insert rows with the union of their columns") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(
                client.update(Query("products").whereEq("id", "a1").whereEq("business_id", "9d"),
                              QJsonObject{{"stock", 40}}));
        };
        c.response = ScriptedResponse::json(200, R"([{"id":"a1","stock":40}])");
        c.method = "PATCH";
        c.path = "/rest/v1/products";
        c.query = "id=eq.a1&business_id=eq.9d";
        c.headers = writeHeaders;
        c.headers["prefer"] = "return=representation";
        c.body = R"({"stock":40})";
        QTest::newRow("update asks for the changed rows") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.remove(Query("suppliers").whereEq("id", "s1")));
        };
        c.response = ScriptedResponse::json(200, R"([{"id":"s1"}])");
        c.method = "DELETE";
        c.path = "/rest/v1/suppliers";
        c.query = "id=eq.s1";
        c.headers = writeHeaders;
        c.headers["prefer"] = "return=representation";
        QTest::newRow("delete asks for the deleted rows") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(
                client.rpc("checkout_sale",
                           QJsonObject{{"p_business_id", "9d"},
                                       {"p_items", QJsonArray{QJsonObject{{"quantity", 2}}}}}));
        };
        c.response = ScriptedResponse::json(200, R"("3f6c")");
        c.method = "POST";
        c.path = "/rest/v1/rpc/checkout_sale";
        c.headers = writeHeaders;
        c.headers["prefer"] = absent;
        c.body = R"({"p_business_id":"9d","p_items":[{"quantity":2}]})";
        QTest::newRow("stored procedure with named parameters") << c;
    }
    {
        RequestCase c;
        c.signedIn = true;
        c.call = [](BackendClient &client) {
            return discard(client.invokeFunction("business-ai-assistant",
                                                 QJsonObject{{"question", "Sales today?"}}));
        };
        c.response = ScriptedResponse::json(200, R"({"answer":"12"})");
        c.method = "POST";
        c.path = "/functions/v1/business-ai-assistant";
        c.headers = {{"apikey", testKey},
                     {"authorization", "Bearer " + accessToken},
                     {"content-type", "application/json"},
                     {"x-supabase-api-version", absent}};
        c.body = R"({"question":"Sales today?"})";
        QTest::newRow("server function signed in") << c;
    }
    {
        RequestCase c;
        c.call = [](BackendClient &client) {
            return discard(client.invokeFunction("business-ai-assistant", QJsonObject()));
        };
        c.response = ScriptedResponse::json(200, "{}");
        c.method = "POST";
        c.path = "/functions/v1/business-ai-assistant";
        c.headers = {{"apikey", testKey}, {"authorization", absent}};
        c.body = "{}";
        QTest::newRow("server function signed out: a publishable key is no bearer") << c;
    }
}

void tst_BackendClient::requestShapes()
{
    QFETCH(RequestCase, c);
    FakeBackend server;
    server.enqueue(c.response);
    auto client = makeClient(server.url(),
                             c.signedIn ? std::optional(storedSession(accessToken, "r1", 3600))
                                        : std::nullopt);

    const Outcome<Done> outcome = run(c.call(*client));
    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, c.method);
    QCOMPARE(request.path, c.path);
    QCOMPARE(request.query, c.query);
    for (auto it = c.headers.cbegin(); it != c.headers.cend(); ++it) {
        if (it.value() == absent)
            QVERIFY2(!request.hasHeader(it.key()), qPrintable(it.key()));
        else
            QCOMPARE(request.header(it.key()), it.value());
    }
    if (c.body.isEmpty())
        QVERIFY(request.body.isEmpty());
    else
        QCOMPARE(request.json(), parse(c.body));
}

void tst_BackendClient::signInStoresSessionAndUser()
{
    FakeBackend server;
    server.enqueue(ScriptedResponse::json(200, sessionBody(accessToken, "r1", 3600)));
    MemorySessionStorage *storage = nullptr;
    auto client = makeClient(server.url(), std::nullopt, &storage);
    QSignalSpy changed(client.get(), &BackendClient::sessionChanged);

    const auto outcome = run(client->signInWithPassword("owner@example.com", "pw"));
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->accessToken, accessToken);
    QCOMPARE(outcome.value->refreshToken, QStringLiteral("r1"));
    QCOMPARE(outcome.value->userId(), QStringLiteral("6f1c2a10-0000-4000-8000-000000000001"));
    QCOMPARE(outcome.value->email(), QStringLiteral("owner@example.com"));
    QVERIFY(qAbs(outcome.value->expiresAt - (QDateTime::currentSecsSinceEpoch() + 3600)) < 5);
    QVERIFY(client->hasSession());
    QCOMPARE(client->currentUser()->value("email").toString(), QStringLiteral("owner@example.com"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(storage->load());
    QCOMPARE(AuthSession::fromJson(QJsonDocument::fromJson(*storage->load()).object())->accessToken,
             accessToken);
}

void tst_BackendClient::signUpTellsSessionUserAndIdentities_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<int>("identities");

    QTest::newRow("confirmation pending: the user alone")
        << QByteArray(R"({"id":"u1","email":"a@b.c","identities":[{"provider":"email"}]})") << false
        << 1;
    QTest::newRow("address taken: no identities")
        << QByteArray(R"({"id":"u9","email":"a@b.c","role":"","identities":[]})") << false << 0;
    QTest::newRow("no confirmation needed: a session") << sessionBody("t", "r") << true << 1;
}

void tst_BackendClient::signUpTellsSessionUserAndIdentities()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, hasSession);
    QFETCH(int, identities);

    FakeBackend server;
    server.enqueue(ScriptedResponse::json(200, body));
    auto client = makeClient(server.url());
    const auto outcome = run(client->signUp("a@b.c", "pw123456", QJsonObject()));
    QVERIFY(outcome.value);
    QVERIFY(outcome.value->user);
    QCOMPARE(outcome.value->session.has_value(), hasSession);
    QCOMPARE(outcome.value->identities.size(), identities);
    QCOMPARE(client->hasSession(), hasSession);
}

void tst_BackendClient::rpcAndFunctionBodiesDecode()
{
    FakeBackend server;
    auto client = makeClient(server.url(), storedSession(accessToken, "r1", 3600));

    server.enqueue(ScriptedResponse::json(200, "42.5"));
    QCOMPARE(run(client->rpc("f", {})).value, QJsonValue(42.5));
    server.enqueue(ScriptedResponse::json(200, R"("3f6c-uuid")"));
    QCOMPARE(run(client->rpc("f", {})).value, QJsonValue("3f6c-uuid"));
    server.enqueue(ScriptedResponse::empty(204));
    QCOMPARE(run(client->rpc("record_login", {})).value, QJsonValue(QJsonValue::Null));
    server.enqueue(ScriptedResponse::json(200, R"([{"id":1},{"id":2}])"));
    QCOMPARE(run(client->rpc("f", {})).value->toArray().size(), 2);

    server.enqueue(ScriptedResponse::json(200, R"({"answer":"Sales were 12."})"));
    const auto function = run(client->invokeFunction("business-ai-assistant", {}));
    QVERIFY(function.value);
    QCOMPARE(function.value->status, 200);
    QCOMPARE(function.value->body.toObject().value("answer").toString(),
             QStringLiteral("Sales were 12."));

    // Writes answer with the changed rows; an empty answer (nothing matched) is no rows.
    server.enqueue(ScriptedResponse::json(200, R"([{"id":"a1","stock":3}])"));
    QCOMPARE(
        run(client->update(Query("products").whereEq("id", "a1"), {{"stock", 3}})).value->size(),
        1);
    server.enqueue(ScriptedResponse::json(200, "[]"));
    QCOMPARE(run(client->remove(Query("products").whereEq("id", "gone"))).value->size(), 0);
}

void tst_BackendClient::maybeSingleTakesAtMostOneRow()
{
    FakeBackend server;
    auto client = makeClient(server.url());

    server.enqueue(ScriptedResponse::json(200, "[]"));
    auto none = run(client->maybeSingle(Query("businesses")));
    QVERIFY(none.value && !none.value->has_value());

    server.enqueue(ScriptedResponse::json(200, R"([{"id":"9d"}])"));
    auto one = run(client->maybeSingle(Query("businesses")));
    QCOMPARE(one.value->value().value("id").toString(), QStringLiteral("9d"));

    server.enqueue(ScriptedResponse::json(200, R"([{"id":"9d"},{"id":"9e"}])"));
    auto two = run(client->maybeSingle(Query("businesses")));
    QVERIFY(two.error);
    QCOMPARE(two.error->kind(), BackendError::Kind::Database);
    QCOMPARE(two.error->code(), QStringLiteral("PGRST116"));
}

void tst_BackendClient::authErrorShapes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("current: code and message")
        << 400
        << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
        << "AuthException(message: Invalid login credentials, statusCode: 400, code: "
           "invalid_credentials)";
    QTest::newRow("legacy: status as code, error_code, msg")
        << 400
        << QByteArray(
               R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})")
        << "AuthException(message: Email not confirmed, statusCode: 400, code: "
           "email_not_confirmed)";
    QTest::newRow("legacy without error_code: the number")
        << 422 << QByteArray(R"({"code":422,"msg":"User already registered"})")
        << "AuthException(message: User already registered, statusCode: 422, code: 422)";
    QTest::newRow("OAuth style: error and description")
        << 400
        << QByteArray(
               R"({"error":"invalid_grant","error_description":"Invalid login credentials"})")
        << "AuthException(message: Invalid login credentials, statusCode: 400, code: "
           "invalid_grant)";
    QTest::newRow("rate limit")
        << 429
        << QByteArray(
               R"({"code":"over_email_send_rate_limit","message":"For security purposes, you can only request this after 42 seconds."})")
        << "AuthException(message: For security purposes, you can only request this after 42 "
           "seconds., statusCode: 429, code: over_email_send_rate_limit)";
    QTest::newRow("gateway page, not JSON")
        << 502 << QByteArray("<html>Bad gateway</html>")
        << "AuthException(message: <html>Bad gateway</html>, statusCode: 502, code: null)";
    QTest::newRow("empty body")
        << 500 << QByteArray()
        << "AuthException(message: HTTP status 500, statusCode: 500, code: null)";
}

void tst_BackendClient::authErrorShapes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    FakeBackend server;
    server.enqueue(ScriptedResponse::json(status, body));
    auto client = makeClient(server.url());
    const auto outcome = run(client->signInWithPassword("owner@example.com", "wrong"));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), BackendError::Kind::Auth);
    QCOMPARE(outcome.error->status(), status);
    QCOMPARE(outcome.error->toString(), text);
    QVERIFY(!client->hasSession());
}

void tst_BackendClient::databaseAndFunctionErrors()
{
    FakeBackend server;
    auto client = makeClient(server.url(), storedSession(accessToken, "r1", 3600));

    server.enqueue(ScriptedResponse::json(
        409,
        R"({"code":"23505","details":"Key (barcode)=(600123) already exists.","hint":null,
            "message":"duplicate key value violates unique constraint \"products_barcode_key\""})"));
    const auto duplicate = run(client->insert("products", QJsonObject{{"id", "p1"}}));
    QVERIFY(duplicate.error);
    QCOMPARE(duplicate.error->kind(), BackendError::Kind::Database);
    QCOMPARE(duplicate.error->status(), 409);
    QCOMPARE(duplicate.error->toString(),
             QStringLiteral("PostgrestException(message: duplicate key value violates unique "
                            "constraint \"products_barcode_key\", code: 23505, details: Key "
                            "(barcode)=(600123) already exists., hint: null)"));

    server.enqueue(ScriptedResponse::json(
        400,
        R"({"code":"P0001","details":null,"hint":null,"message":"Payment exceeds remaining balance"})"));
    const auto rule = run(client->rpc("record_credit_payment", {}));
    QCOMPARE(rule.error->code(), QStringLiteral("P0001"));
    QVERIFY(rule.error->toString().contains("Payment exceeds remaining balance"));

    server.enqueue(ScriptedResponse::json(500, R"({"error":"The assistant is busy."})"));
    const auto function = run(client->invokeFunction("business-ai-assistant", {}));
    QVERIFY(function.error);
    QCOMPARE(function.error->kind(), BackendError::Kind::Function);
    QCOMPARE(function.error->status(), 500);
    QCOMPARE(function.error->message(), QStringLiteral("The assistant is busy."));
    QCOMPARE(function.error->details(), QStringLiteral(R"({"error":"The assistant is busy."})"));
    QVERIFY(function.error->toString().startsWith("FunctionException(status: 500"));

    server.enqueue(
        ScriptedResponse::json(404, R"({"code":"NOT_FOUND","message":"Function not found"})"));
    const auto missing = run(client->invokeFunction("business-ai-assistant", {}));
    QCOMPARE(missing.error->status(), 404);
    QVERIFY(missing.error->message().isEmpty()); // no "error" member: the caller's own sentence
}

void tst_BackendClient::unreadableBodyIsFormatError()
{
    FakeBackend server;
    auto client = makeClient(server.url());
    server.enqueue(ScriptedResponse::json(200, "<html>captive portal</html>"));
    const auto outcome = run(client->select(Query("products")));
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), BackendError::Kind::Format);
    QVERIFY(outcome.error->toString().contains("FormatException"));

    server.enqueue(ScriptedResponse::json(200, R"({"not":"an array"})"));
    QCOMPARE(run(client->select(Query("products"))).error->kind(), BackendError::Kind::Format);
}

void tst_BackendClient::selectAllPagesInStableOrder_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("requests");

    QTest::newRow("2500 rows: three pages") << 2500 << 3;
    QTest::newRow("exactly one full page: an empty page ends it") << 1000 << 2;
    QTest::newRow("no rows") << 0 << 1;
}

void tst_BackendClient::selectAllPagesInStableOrder()
{
    QFETCH(int, rowCount);
    QFETCH(int, requests);

    FakeBackend server;
    // Serves rows of a table in id order, honouring limit and "id=gt.", as the database would.
    server.setHandler([rowCount](const RecordedRequest &request) {
        QUrlQuery query(request.query);
        const int limit = query.queryItemValue("limit").toInt();
        const QString after = query.queryItemValue("id", QUrl::FullyDecoded).mid(3);
        QJsonArray rows;
        for (int i = 0; i < rowCount && rows.size() < limit; ++i) {
            const QString id = QStringLiteral("row-%1").arg(i, 5, 10, QLatin1Char('0'));
            if (after.isEmpty() || id > after)
                rows.append(QJsonObject{{"id", id}});
        }
        return ScriptedResponse::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    });
    auto client = makeClient(server.url());

    const auto outcome = run(client->selectAll(Query("sales")
                                                   .select({"id", "total"})
                                                   .whereEq("business_id", "9d")
                                                   .orderBy("total")
                                                   .limitTo(5)));
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->size(), rowCount);
    for (int i = 0; i < rowCount; ++i)
        QCOMPARE(outcome.value->at(i).toObject().value("id").toString(),
                 QStringLiteral("row-%1").arg(i, 5, 10, QLatin1Char('0')));

    // Each page continues after the last id of the one before: never by offset.
    const auto sent = server.requests();
    QCOMPARE(int(sent.size()), requests);
    for (int page = 0; page < requests; ++page) {
        const QString after =
            page == 0 ? QString()
                      : QStringLiteral("&id=gt.row-%1").arg(page * 1000 - 1, 5, 10, QLatin1Char('0'));
        QCOMPARE(sent[page].query, QStringLiteral("select=id%2Ctotal&business_id=eq.9d") + after
                                       + QStringLiteral("&order=id.asc&limit=1000"));
    }
}

namespace {

// Random-looking v4 ids spread over the whole key space, in id order.
QStringList spreadIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("%1-0000-4000-8000-%2")
                       .arg(quint64(i) * 0xffffffffULL / quint64(count), 8, 16, QLatin1Char('0'))
                       .arg(i, 12, 10, QLatin1Char('0')));
    return ids;
}

} // namespace

void tst_BackendClient::splitPagesHandEveryRowOnce_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<bool>("middleRangesFail");

    QTest::newRow("one short page") << 40 << false;
    QTest::newRow("5500 rows over four ranges") << 5500 << false;
    QTest::newRow("two ranges fail while the last goes on") << 2000 << true;
}

void tst_BackendClient::splitPagesHandEveryRowOnce()
{
    QFETCH(int, rowCount);
    QFETCH(bool, middleRangesFail);

    QStringList ids = spreadIds(rowCount);
    if (middleRangesFail) {
        // Most rows in the last range: it is still reading pages when the middle ones fail.
        for (int i = 0; i < 8000; ++i)
            ids.append(QStringLiteral("ffffffff-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
    }
    FakeBackend server;
    // Serves the rows as the database would for "id=gt.", "id=gte." and "id=lt." with a limit;
    // with middleRangesFail, a range bounded on both sides by cut points is refused.
    server.setHandler([ids, middleRangesFail](const RecordedRequest &request) {
        QUrlQuery query(request.query);
        const int limit = query.queryItemValue("limit").toInt();
        QString after, from, before;
        for (const QString &value : query.allQueryItemValues("id", QUrl::FullyDecoded)) {
            if (value.startsWith("gt."))
                after = value.mid(3);
            else if (value.startsWith("gte."))
                from = value.mid(4);
            else if (value.startsWith("lt."))
                before = value.mid(3);
        }
        if (middleRangesFail && !from.isEmpty() && !before.isEmpty())
            return ScriptedResponse::json(500, R"({"message":"statement timeout"})");
        QJsonArray rows;
        for (const QString &id : ids) {
            if (rows.size() >= limit)
                break;
            if ((after.isEmpty() || id > after) && (from.isEmpty() || id >= from)
                && (before.isEmpty() || id < before))
                rows.append(QJsonObject{{"id", id}});
        }
        return ScriptedResponse::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    });
    auto client = makeClient(server.url());

    QStringList handed;
    int pages = 0;
    const auto outcome = run(client->selectAllSplitPages(
        Query("sale_items").whereEq("business_id", "9d"), [&](const QJsonArray &page) {
            ++pages;
            for (const QJsonValue &row : page)
                handed.append(row.toObject().value("id").toString());
        }));
    const int pagesAtEnd = pages;

    if (middleRangesFail) {
        QVERIFY(outcome.error);
        // The ranges still running when the others failed were let finish first: nothing is
        // handed to the caller after the task has ended.
        QTest::qWait(300);
        QCOMPARE(pages, pagesAtEnd);
        return;
    }
    QVERIFY(!outcome.error);
    std::sort(handed.begin(), handed.end());
    QCOMPARE(handed, ids);
    if (rowCount > 1000)
        QVERIFY(server.requests().size() > rowCount / 1000 + 1); // ranges each end on a short page
}

void tst_BackendClient::writesWithoutFilterAreRefused()
{
    FakeBackend server;
    auto client = makeClient(server.url(), storedSession(accessToken, "r1", 3600));
    const auto update = run(client->update(Query("products"), {{"stock", 0}}));
    QVERIFY(update.error);
    QCOMPARE(update.error->kind(), BackendError::Kind::Database);
    QVERIFY(update.error->message().contains("requires a WHERE clause"));
    QVERIFY(run(client->remove(Query("products").limitTo(1))).error);
    QCOMPARE(server.requestCount(), 0);
}

void tst_BackendClient::timeoutAndRefusedConnection()
{
    {
        FakeBackend server;
        ScriptedResponse slow = ScriptedResponse::json(200, "[]");
        slow.delayMs = 1500;
        server.enqueue(slow);
        auto client = makeClient(server.url());
        client->setRequestTimeout(std::chrono::milliseconds(200));
        const auto outcome = run(client->select(Query("products")));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), BackendError::Kind::Timeout);
        QVERIFY(outcome.error->toString().contains("TimeoutException"));
        QVERIFY(outcome.error->toString().toLower().contains("timeout"));
    }
    {
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
        const auto outcome = run(client->signInWithPassword("owner@example.com", "pw"));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), BackendError::Kind::Network);
        QVERIFY(outcome.error->toString().startsWith("ClientException("));
        QVERIFY(outcome.error->toString().toLower().contains("connection refused"));
    }
}

void tst_BackendClient::transportErrorTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("words");

    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError)
                             << int(BackendError::Kind::Network) << "connection refused";
    QTest::newRow("unknown host") << int(QNetworkReply::HostNotFoundError)
                                  << int(BackendError::Kind::Network) << "failed host lookup";
    QTest::newRow("dropped") << int(QNetworkReply::RemoteHostClosedError)
                             << int(BackendError::Kind::Network) << "connection reset";
    QTest::newRow("socket time-out")
        << int(QNetworkReply::TimeoutError) << int(BackendError::Kind::Timeout) << "timeout";
    QTest::newRow("TLS") << int(QNetworkReply::SslHandshakeFailedError)
                         << int(BackendError::Kind::Network) << "network";
    QTest::newRow("proxy") << int(QNetworkReply::ProxyConnectionRefusedError)
                           << int(BackendError::Kind::Network) << "network";
}

void tst_BackendClient::transportErrorTexts()
{
    QFETCH(int, error);
    QFETCH(int, kind);
    QFETCH(QString, words);

    const auto code = static_cast<QNetworkReply::NetworkError>(error);
    QVERIFY(isTransportError(code));
    const BackendError mapped = transportError(code, "abc.supabase.co", "details");
    QCOMPARE(int(mapped.kind()), kind);
    QVERIFY2(mapped.toString().toLower().contains(words), qPrintable(mapped.toString()));
    QVERIFY(mapped.toString().contains(
        kind == int(BackendError::Kind::Timeout) ? "TimeoutException" : "ClientException"));
}

QTEST_GUILESS_MAIN(tst_BackendClient)
#include "tst_backendclient.moc"
