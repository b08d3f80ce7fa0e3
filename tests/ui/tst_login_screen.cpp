/*
 * Drives the sign-in screen through a real navigator, store and backend client against a small
 * scripted HTTP server on loopback. The server and client last for the whole run, while store,
 * navigator and root are built anew for each test and torn down after it. A test scripts the
 * answer to the password grant, types and presses, then looks at the screen, the history and the
 * sign-in bodies the server recorded. The server shares the test's thread, so it answers only
 * while the event loop runs; outcomes of a request are therefore awaited with QTRY macros or
 * qWait.
 */
#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"
#include "features/account/ForgotPasswordScreen.h"
#include "features/account/LoginScreen.h"
#include "features/account/RegisterScreen.h"
#include "features/account/VerifyEmailScreen.h"
#include "features/dashboard/OwnerDashboardScreen.h"
#include "main/AppRoot.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace ledgora;

namespace {

// The backend as far as a sign-in needs it, on loopback in the test's own thread: the auth
// service's password grant and the tables of one small business owned by the signing-in user.
// The answer to the password grant is scripted per test and can be held back, so that a test
// can act while a sign-in is still running.
class FakeBackendServer : public QObject
{
public:
    // An aggregate whose field order matters: Reply{200, body} sets the status and body and leaves
    // dropConnection false.
    struct Reply
    {
        int status = 200;
        QByteArray body;
        // When set, answer() closes the connection without sending anything, so status and body
        // play no part.
        bool dropConnection = false;
    };

    // Port 0 makes the system pick a free port, so url() is meaningful only after listen(). Every
    // accepted socket feeds read() and deletes itself once it disconnects.
    FakeBackendServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may find several connections waiting, so the queue is
            // drained until it gives null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket comes as a child of m_server; from here this object owns it, until a
                // disconnect deletes it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        reset();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // Brings back the default of an owner session answered at once. Sockets still held are
    // forgotten, not answered, and recorded sign-ins are dropped so that each test counts from
    // zero.
    void reset()
    {
        m_signInReply = ownerSession();
        m_holdSignIn = false;
        m_held.clear();
        m_signInBodies.clear();
    }

    // The reply is read when an answer is sent, not when the request arrives, so a change made
    // while a sign-in is held applies to that sign-in too.
    void setSignInReply(Reply reply) { m_signInReply = std::move(reply); }
    void holdSignIn() { m_holdSignIn = true; }
    // Answers the held sign-ins in the order they arrived, all with the current reply. The flag is
    // cleared first, so later sign-ins are answered directly, and the list is swapped out so that
    // none is answered twice. A socket that closed while held has become null and is skipped.
    void releaseSignIn()
    {
        m_holdSignIn = false;
        const auto held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &socket : held) {
            if (socket)
                answer(socket, m_signInReply);
        }
    }

    // The bodies of every password sign-in received, in order.
    QList<QJsonObject> signIns() const { return m_signInBodies; }

    // Builds an error body in the auth service's shape: the HTTP status again as a number under
    // code, the machine-readable reason under error_code and the text under msg.
    static Reply authError(int status, const char *code, const char *message)
    {
        QJsonObject body{{QStringLiteral("code"), status},
                         {QStringLiteral("error_code"), QString::fromLatin1(code)},
                         {QStringLiteral("msg"), QString::fromLatin1(message)}};
        return Reply{status, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    }

    // A successful password grant. The user id is the same ownerId that rows() puts on the
    // business and the profile, so the tables match whoever signs in here. The token lasts 3600
    // seconds, far longer than a test runs.
    static Reply ownerSession()
    {
        const QJsonObject user{{QStringLiteral("id"), QLatin1String(ownerId)},
                               {QStringLiteral("email"), QStringLiteral("owner@example.com")}};
        const QJsonObject body{{QStringLiteral("access_token"), QStringLiteral("access")},
                               {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
                               {QStringLiteral("token_type"), QStringLiteral("bearer")},
                               {QStringLiteral("expires_in"), 3600},
                               {QStringLiteral("user"), user}};
        return Reply{200, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    }

    static constexpr const char *ownerId = "6f1c1d52-3c4e-4b8f-9a53-0d8f2f0a9b11";
    static constexpr const char *businessId = "0b7e8a3e-5d2c-4c6e-8f3a-2a1b9c8d7e61";

private:
    // TCP may deliver a request in pieces or several at once, so bytes are gathered per socket and
    // the loop takes off complete requests until too little is left. With the blank line found at
    // 120 and a Content-Length of 50, a request is complete at 120 + 4 + 50 = 174 bytes.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Splitting at the line feed leaves a carriage return on the lines, which the
            // trimmed() calls below remove.
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            // A request without a Content-Length, such as a plain GET, counts as having no body
            // and ends at the blank line.
            qsizetype length = 0;
            for (const QByteArray &line : lines) {
                const int colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // The body is still on its way. The buffer stays untouched, so the next readyRead
            // parses the same request again from its start.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            // "GET /rest/v1/branches?x=1 HTTP/1.1" gives the method at 0 and the target at 1;
            // value() yields an empty array where a part is missing.
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            const QByteArray body = buffer.mid(headerEnd + 4, length);
            // Taken off before handling, so that whatever remains begins with the next request on
            // this connection.
            buffer.remove(0, headerEnd + 4 + length);
            handle(socket, requestLine.value(0), QUrl(QString::fromLatin1(requestLine.value(1))),
                   body);
        }
    }

    // Routes by path alone for the token address, then by method and path for remote procedures,
    // and treats the rest as a table read. Query strings are ignored, so filters have no effect on
    // the rows returned.
    void handle(QTcpSocket *socket, const QByteArray &method, const QUrl &target,
                const QByteArray &body)
    {
        const QString path = target.path();
        if (path == QLatin1String("/auth/v1/token")) {
            // Recorded before the hold is looked at, so a test can wait for signIns() to grow and
            // know that the request has arrived though nobody has answered it.
            m_signInBodies.append(QJsonDocument::fromJson(body).object());
            if (m_holdSignIn)
                m_held.append(socket);
            else
                answer(socket, m_signInReply);
            return;
        }
        // Every remote procedure succeeds with a JSON null, whatever its name or arguments.
        if (method == "POST" && path.startsWith(QLatin1String("/rest/v1/rpc/"))) {
            answer(socket, Reply{200, "null"});
            return;
        }
        // Field 3 of "/rest/v1/businesses" split at the slashes is "businesses", because the
        // leading slash makes field 0 empty.
        answer(socket, Reply{200, QJsonDocument(rows(path.section(QLatin1Char('/'), 3))).toJson()});
    }

    // One row each for the business, its owner's profile and its branch, tied together by ownerId
    // and businessId. Any other table reads as an empty array, which is a valid answer and not an
    // error.
    static QJsonArray rows(const QString &table)
    {
        if (table == QLatin1String("businesses")) {
            return {QJsonObject{{QStringLiteral("id"), QLatin1String(businessId)},
                                {QStringLiteral("owner_user_id"), QLatin1String(ownerId)},
                                {QStringLiteral("name"), QStringLiteral("Kola Stores")},
                                {QStringLiteral("business_type"), QStringLiteral("Retail shop")},
                                {QStringLiteral("currency_code"), QStringLiteral("NGN")},
                                {QStringLiteral("currency_symbol"), QStringLiteral("₦")},
                                {QStringLiteral("auto_lock_minutes"), 10}}};
        }
        if (table == QLatin1String("profiles")) {
            return {QJsonObject{{QStringLiteral("user_id"), QLatin1String(ownerId)},
                                {QStringLiteral("full_name"), QStringLiteral("Kola Ade")},
                                {QStringLiteral("email"), QStringLiteral("owner@example.com")}}};
        }
        if (table == QLatin1String("branches")) {
            return {QJsonObject{{QStringLiteral("id"), QStringLiteral("a3d9c1f0-7b2e-4e5a-9c8d-1f2e3d4c5b6a")},
                                {QStringLiteral("business_id"), QLatin1String(businessId)},
                                {QStringLiteral("name"), QStringLiteral("Main branch")}}};
        }
        return {};
    }

    void answer(QTcpSocket *socket, const Reply &reply)
    {
        // Aborting closes the socket at once, so the client meets a network failure instead of an
        // HTTP status.
        if (reply.dropConnection) {
            socket->abort();
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        response += "Content-Type: application/json\r\n";
        // The connection stays open after the answer, so the client needs the length to know where
        // the body ends. It counts bytes of the encoded body, in which a sign such as ₦ takes
        // three.
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        response += reply.body;
        socket->write(response);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    Reply m_signInReply;
    bool m_holdSignIn = false;
    // Guarded pointers, because a socket deletes itself on disconnect and may do so while its
    // sign-in is held.
    QList<QPointer<QTcpSocket>> m_held;
    QList<QJsonObject> m_signInBodies;
};

} // namespace

// Tests run one after another on the shared server and client, each with its own store and window.
// Failures that should keep the user on sign-in, and answers that arrive too late, are checked as
// closely as the successful path.
class tst_LoginScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void enterInPasswordSignsIn();
    void secondPressWhileSigningInDoesNothing();
    void failureKeepsFieldsAndShowsMessage_data();
    void failureKeepsFieldsAndShowsMessage();
    void unconfirmedAddressOpensVerification();
    void screenClosedWhileSigningInIsLeftAlone();
    void layoutFollowsWidth_data();
    void layoutFollowsWidth();
    void eyeShowsAndHidesPassword();
    void linksOpenTheirScreensOnTop();

private:
    // The sign-in screen sits at the bottom of the history, so this still finds it with other
    // screens on top. It gives null once something else is at the bottom.
    LoginScreen *screen() const { return qobject_cast<LoginScreen *>(m_navigator->widget(0)); }
    template<typename T>
    T *find(const char *name) const
    {
        // Searches the navigator's whole tree by object name and type, and gives null when nothing
        // matches both.
        return m_navigator->findChild<T *>(QLatin1String(name));
    }
    void fill(const QString &email, const QString &password);

    // Server, client and store are declared in the order they build on each other, so destruction
    // runs the other way round.
    std::unique_ptr<FakeBackendServer> m_backend;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<AppStore> m_store;
    // A plain pointer made in init() and deleted in cleanup(); m_root is given the navigator as
    // its parent and is not deleted separately.
    AppNavigator *m_navigator = nullptr;
    AppRoot *m_root = nullptr;
};

// Test mode moves the standard paths to test locations before the client exists, away from the
// user's own data. The server comes before the client, which needs the port it was given.
void tst_LoginScreen::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_backend = std::make_unique<FakeBackendServer>();
    m_client = std::make_unique<BackendClient>(m_backend->url(), QStringLiteral("test-key"),
                                               std::make_unique<MemorySessionStorage>());
}

// The server is reset first, so nothing scripted by the previous test reaches this one. The window
// must be exposed before a test sends it mouse and key events.
void tst_LoginScreen::init()
{
    m_backend->reset();
    m_store = std::make_unique<AppStore>(*m_client);
    m_navigator = new AppNavigator;
    m_navigator->resize(1280, 720);
    // The root moves to the dashboard after a sign-in, as in the program.
    m_root = new AppRoot(*m_store, *m_navigator, m_navigator);
    m_root->showFirstScreen();
    m_navigator->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_navigator));
}

// The navigator goes first, then the screens waiting for deferred deletion, and the store last,
// since the root and screens were built on it. The deferred deletes are forced here because
// otherwise they would wait for an event loop and could outlive the store.
void tst_LoginScreen::cleanup()
{
    delete m_navigator;
    m_navigator = nullptr;
    m_root = nullptr;
    // Screens left the history with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_store.reset();
}

// Types key by key, as a user would, so the text is added to what a field already holds and spaces
// at either end arrive in the field.
void tst_LoginScreen::fill(const QString &email, const QString &password)
{
    auto *emailEdit = find<QLineEdit>("emailEdit");
    auto *passwordEdit = find<QLineEdit>("passwordEdit");
    QVERIFY(emailEdit && passwordEdit);
    emailEdit->setFocus();
    QTest::keyClicks(emailEdit, email);
    passwordEdit->setFocus();
    QTest::keyClicks(passwordEdit, password);
}

void tst_LoginScreen::enterInPasswordSignsIn()
{
    fill(QStringLiteral("  owner@example.com "), QStringLiteral(" secret pass "));
    QTest::keyClick(find<QLineEdit>("passwordEdit"), Qt::Key_Return);

    // The default reply from reset() is a valid owner session, so no scripting is needed; the wait
    // covers the whole way from the key press to the dashboard.
    QTRY_VERIFY(qobject_cast<OwnerDashboardScreen *>(m_navigator->top()));
    // The dashboard replaced the whole history.
    QCOMPARE(m_navigator->depth(), 1);
    const QList<QJsonObject> signIns = m_backend->signIns();
    QCOMPARE(signIns.size(), 1);
    // The address is trimmed; the password goes exactly as typed.
    QCOMPARE(signIns.first().value(QStringLiteral("email")).toString(),
             QStringLiteral("owner@example.com"));
    QCOMPARE(signIns.first().value(QStringLiteral("password")).toString(),
             QStringLiteral(" secret pass "));
}

// The sign-in is held so that the further presses surely fall within it, and its answer is a
// refusal so that the same screen is still there to be checked afterwards.
void tst_LoginScreen::secondPressWhileSigningInDoesNothing()
{
    m_backend->holdSignIn();
    m_backend->setSignInReply(
        FakeBackendServer::authError(400, "invalid_credentials", "Invalid login credentials"));
    fill(QStringLiteral("owner@example.com"), QStringLiteral("wrong"));
    auto *button = find<GoldButton>("signInButton");

    QTest::mouseClick(button, Qt::LeftButton);
    // Once the server has recorded the request, the sign-in is certainly running and stays so
    // until it is released.
    QTRY_COMPARE(m_backend->signIns().size(), 1);
    QVERIFY(screen()->isSigningIn());
    QCOMPARE(button->text(), QStringLiteral("Signing in..."));

    // A second press, a programmatic click and Enter in the password field all arrive while the
    // first sign-in still waits for its answer.
    QTest::mouseClick(button, Qt::LeftButton);
    button->click();
    QTest::keyClick(find<QLineEdit>("passwordEdit"), Qt::Key_Return);
    // A second request would need the event loop to reach the server, so checking the count at
    // once would prove nothing.
    QTest::qWait(100);
    QCOMPARE(m_backend->signIns().size(), 1);

    m_backend->releaseSignIn();
    QTRY_VERIFY(!screen()->isSigningIn());
    QCOMPARE(button->text(), QStringLiteral("Sign in"));
    QCOMPARE(m_backend->signIns().size(), 1);
}

// Each row pairs a scripted answer with the text the user should see, which is the program's own
// wording and not the server's message.
void tst_LoginScreen::failureKeepsFieldsAndShowsMessage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("dropConnection");
    QTest::addColumn<QString>("shown");

    QTest::newRow("wrong password") << 400 << QByteArray("invalid_credentials")
                                    << QByteArray("Invalid login credentials") << false
                                    << QStringLiteral("Email or password is incorrect.");
    QTest::newRow("too many attempts")
        << 429 << QByteArray("over_request_rate_limit") << QByteArray("Request rate limit reached")
        << false << QStringLiteral("Too many requests were made. Please wait a moment and try again.");
    // Without a connection, a user who never signed in on this computer cannot be let in.
    QTest::newRow("connection lost")
        << 0 << QByteArray() << QByteArray() << true
        << QStringLiteral("You are offline. Sign in once with a connection on this computer first.");
}

// The row with a lost connection also goes through authError(), but its status and body are never
// sent because dropConnection wins.
void tst_LoginScreen::failureKeepsFieldsAndShowsMessage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, message);
    QFETCH(bool, dropConnection);
    QFETCH(QString, shown);

    FakeBackendServer::Reply reply = FakeBackendServer::authError(status, code, message);
    reply.dropConnection = dropConnection;
    m_backend->setSignInReply(reply);
    fill(QStringLiteral("owner@example.com"), QStringLiteral("wrong password"));
    find<GoldButton>("signInButton")->click();

    // The message is the awaited sign that the failure was handled; the checks after it do not
    // wait, so the button and state must be ready again by then.
    QTRY_COMPARE(MessageBar::of(m_navigator)->currentText(), shown);
    QVERIFY(!screen()->isSigningIn());
    QCOMPARE(find<GoldButton>("signInButton")->text(), QStringLiteral("Sign in"));
    QCOMPARE(find<QLineEdit>("emailEdit")->text(), QStringLiteral("owner@example.com"));
    QCOMPARE(find<QLineEdit>("passwordEdit")->text(), QStringLiteral("wrong password"));
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->top(), screen());
}

// This refusal leads on to another screen instead of a message. The address typed with spaces
// around it must arrive there trimmed.
void tst_LoginScreen::unconfirmedAddressOpensVerification()
{
    m_backend->setSignInReply(
        FakeBackendServer::authError(400, "email_not_confirmed", "Email not confirmed"));
    fill(QStringLiteral(" new.owner@example.com  "), QStringLiteral("secret"));
    find<GoldButton>("signInButton")->click();

    QTRY_VERIFY(qobject_cast<VerifyEmailScreen *>(m_navigator->top()));
    auto *verify = qobject_cast<VerifyEmailScreen *>(m_navigator->top());
    QCOMPARE(verify->email(), QStringLiteral("new.owner@example.com"));
    // Sign-in only passes the address on here, so the screen must not claim that a code has just
    // gone out.
    QVERIFY(!verify->codeJustSent());
    // Sign-in stays below, ready again when the user comes back.
    QCOMPARE(m_navigator->depth(), 2);
    QVERIFY(!screen()->isSigningIn());
    QCOMPARE(MessageBar::of(m_navigator)->currentText(), QString());
}

// Uses the very refusal that opens the verification screen when sign-in is still present, so an
// unchanged history shows that the late answer was ignored.
void tst_LoginScreen::screenClosedWhileSigningInIsLeftAlone()
{
    m_backend->holdSignIn();
    m_backend->setSignInReply(
        FakeBackendServer::authError(400, "email_not_confirmed", "Email not confirmed"));
    fill(QStringLiteral("owner@example.com"), QStringLiteral("secret"));
    find<GoldButton>("signInButton")->click();
    QTRY_COMPARE(m_backend->signIns().size(), 1);

    // The history moves on while the answer is still out; the sign-in screen goes away.
    QPointer<LoginScreen> login = screen();
    auto *elsewhere = new QWidget;
    m_navigator->replaceAll(elsewhere);
    // The screen is removed with a deferred delete, so the guarded pointer turns null only after
    // the event loop has run.
    QTRY_VERIFY(login.isNull());

    m_backend->releaseSignIn();
    // The recorded error proves that the answer reached the store, which init() made new for this
    // test. The short wait after it leaves time for any reaction that should not happen.
    QTRY_VERIFY(m_store->session().last_auth_error.has_value());
    QTest::qWait(50);
    // The answer arrived with the screen gone: no verification screen, no message.
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->top(), elsewhere);
    QCOMPARE(MessageBar::of(m_navigator)->currentText(), QString());
}

void tst_LoginScreen::layoutFollowsWidth_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("wide");

    // The page keeps 24 on each side, so 908 leaves exactly 860 for the content.
    QTest::newRow("full window") << 1280 << true;
    // 908 - 2 * 24 = 860 is the smallest content width that gets the wide layout; at 907 only 859
    // remain.
    QTest::newRow("just wide enough") << 908 << true;
    QTest::newRow("one pixel short") << 907 << false;
    QTest::newRow("narrow") << 800 << false;
}

void tst_LoginScreen::layoutFollowsWidth()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, wide);

    m_navigator->resize(windowWidth, 720);
    // The layout follows the resize through the event loop, so the change is awaited before any
    // position is measured.
    QTRY_COMPARE(screen()->isWideLayout(), wide);
    auto *brandPanel = find<QWidget>("brandPanel");
    auto *card = find<QWidget>("signInCard");
    QCOMPARE(brandPanel->isVisible(), wide);
    QVERIFY(card->isVisible());
    QVERIFY(card->width() <= LoginScreen::cardMaxWidth);

    // Measured in the navigator's coordinates and anew on each call, so the retried checks below
    // see the card move.
    const auto cardLeft = [&] { return card->mapTo(m_navigator, QPoint(0, 0)).x(); };
    if (wide) {
        // The card keeps to the right end of the content, the brand panel to the left of it.
        const int contentRight = (windowWidth + qMin(windowWidth - 48, LoginScreen::maxWidth)) / 2;
        // Centred content ends at half the window plus half its own width. At 908, if maxWidth is
        // no smaller than 860, that is (908 + 860) / 2 = 884, which is 24 short of the window's
        // edge. One pixel is allowed for rounding.
        QTRY_VERIFY(qAbs(cardLeft() + card->width() - contentRight) <= 1);
        QVERIFY(brandPanel->mapTo(m_navigator, QPoint(0, 0)).x() < cardLeft());
    } else {
        // Alone and centred.
        QTRY_VERIFY(qAbs(cardLeft() + card->width() / 2 - windowWidth / 2) <= 1);
    }
}

// Starts hidden, and two presses must lead back to hidden, so the button is a toggle and not a
// one-way switch.
void tst_LoginScreen::eyeShowsAndHidesPassword()
{
    auto *passwordEdit = find<QLineEdit>("passwordEdit");
    auto *eye = find<QToolButton>("passwordEyeButton");
    QCOMPARE(passwordEdit->echoMode(), QLineEdit::Password);
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(passwordEdit->echoMode(), QLineEdit::Normal);
    QVERIFY(!screen()->isPasswordHidden());
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(passwordEdit->echoMode(), QLineEdit::Password);
}

// Both links put their screen on top of sign-in, and the back button must reveal the same sign-in
// screen, not a new one.
void tst_LoginScreen::linksOpenTheirScreensOnTop()
{
    fill(QStringLiteral("  someone@example.com "), QStringLiteral("typed"));

    QTest::mouseClick(find<QPushButton>("forgotPasswordButton"), Qt::LeftButton);
    auto *forgot = qobject_cast<ForgotPasswordScreen *>(m_navigator->top());
    QVERIFY(forgot);
    QCOMPARE(forgot->email(), QStringLiteral("someone@example.com"));
    // Looked up inside the opened screen, not through find(), which searches every screen in the
    // navigator and could return another one's back button.
    QTest::mouseClick(forgot->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    QCOMPARE(m_navigator->top(), screen());

    QTest::mouseClick(find<QPushButton>("createAccountButton"), Qt::LeftButton);
    auto *registerScreen = qobject_cast<RegisterScreen *>(m_navigator->top());
    QVERIFY(registerScreen);
    QTest::mouseClick(registerScreen->findChild<QToolButton *>(QStringLiteral("backButton")),
                      Qt::LeftButton);
    // Back on sign-in with the fields as they were.
    QCOMPARE(m_navigator->top(), screen());
    // The spaces are still there: trimming the address for the other screen must not rewrite the
    // field.
    QCOMPARE(find<QLineEdit>("emailEdit")->text(), QStringLiteral("  someone@example.com "));
    QCOMPARE(find<QLineEdit>("passwordEdit")->text(), QStringLiteral("typed"));
    // Following links never sends a password to the server.
    QCOMPARE(m_backend->signIns().size(), 0);
}

// Supplies main() with an application object and runs the private slots. The moc output is
// included below because the test class is declared in this source file and not in a header.
QTEST_MAIN(tst_LoginScreen)
#include "tst_login_screen.moc"
