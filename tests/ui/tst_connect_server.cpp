// The first start's "Connect to a shop server": what is entered is checked against the server
// before anything is saved, and only an answer of a backend that takes the key is accepted.
#include "FakeBackend.h"

#include "core/backend/Config.h"
#include "main/ConnectServerScreen.h"
#include "ui/widgets/TextField.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgora;

namespace {
// The accepted row and most refusals share this key, so in those rows the outcome depends on the
// address or the answer alone.
const QString goodKey = QStringLiteral("sb_publishable_ACJWlzQHlZjBrEguHvfOxg_3BJgxAaH");
}

// One data-driven test: each row gets its own fake server, temporary settings file and screen, so
// no row can see what another one saved.
class tst_ConnectServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksBeforeSaving_data();
    void checksBeforeSaving();
};

// Qt Test runs checksBeforeSaving once for each row added here. The rows follow the stages of the
// check: answers from a server that was reached, an address where nothing listens, and input
// refused before any request is made.
void tst_ConnectServer::checksBeforeSaving_data()
{
    QTest::addColumn<QString>("address"); // "{fake}" is the fake server, "{closed}" a refused port
    QTest::addColumn<QString>("key");
    // Rows that never reach the fake carry 0 here; the value goes unused because the handler does
    // not run.
    QTest::addColumn<int>("status"); // what the fake answers
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("messageWords"); // empty: accepted
    QTest::addColumn<bool>("asksServer");

    const QByteArray settings = R"({"external":{"email":true},"disable_signup":false})";
    QTest::newRow("accepted") << "{fake}" << goodKey << 200 << settings << "" << true;
    QTest::newRow("key refused") << "{fake}" << "sb_publishable_wrong" << 401
                                 << QByteArray(R"({"message":"Invalid API key"})")
                                 << "does not accept this key" << true;
    // A 200 is not enough. The body must also look like the settings answer, otherwise any web
    // page at that address would pass.
    QTest::newRow("not a shop server") << "{fake}" << goodKey << 200
                                       << QByteArray("<html>router</html>")
                                       << "not as a shop server (HTTP 200)" << true;
    QTest::newRow("server error") << "{fake}" << goodKey << 502 << QByteArray()
                                  << "not as a shop server (HTTP 502)" << true;
    // The fake is not the target of this row, so its request count stays at zero even though a
    // connection is tried.
    QTest::newRow("nothing listens") << "{closed}" << goodKey << 0 << QByteArray()
                                     << "Nothing answers at" << false;
    QTest::newRow("plain http to another machine")
        << "http://192.168.1.20:54330" << goodKey << 0 << QByteArray()
        << "The server address must start with https://" << false;
    QTest::newRow("not an address") << "shop server" << goodKey << 0 << QByteArray()
                                    << "The server address is not a web address" << false;
    QTest::newRow("nothing entered") << "" << "" << 0 << QByteArray()
                                     << "Enter the server address and the key." << false;
    QTest::newRow("no key") << "{fake}" << "" << 0 << QByteArray() << "The key is missing."
                            << false;
}

void tst_ConnectServer::checksBeforeSaving()
{
    QFETCH(QString, address);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, messageWords);
    QFETCH(bool, asksServer);

    FakeBackend fake;
    // The handler reads status and body by reference. Both are declared before the fake and so
    // outlive it.
    fake.setHandler([&](const RecordedRequest &) {
        ScriptedResponse r = ScriptedResponse::json(status, body);
        return r;
    });
    // The ports are known only at run time, which is why the rows hold placeholders. Addresses
    // without a placeholder pass through unchanged.
    address.replace(QStringLiteral("{fake}"), fake.url().toString());
    address.replace(QStringLiteral("{closed}"),
                    QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ledgora-business.conf"));
    // The file may already hold the till's other settings; they stay.
    QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("receipt_paper"), QStringLiteral("80mm"));
    // Only the callback sets this, so a value here means that the screen reported a successful
    // connection.
    std::optional<BackendConfig> connected;
    ConnectServerScreen screen(file, [&](const BackendConfig &config) { connected = config; });
    screen.resize(1280, 720);
    screen.show();

    // The fields are found by object name; renaming them in the screen makes the QVERIFY below
    // stop the test before a null pointer is used.
    auto *addressEdit = screen.findChild<QLineEdit *>(QStringLiteral("serverAddressEdit"));
    auto *keyEdit = screen.findChild<QLineEdit *>(QStringLiteral("serverKeyEdit"));
    QVERIFY(addressEdit && keyEdit);
    QCOMPARE(addressEdit->accessibleName(), QStringLiteral("Server address"));
    QCOMPARE(keyEdit->accessibleName(), QStringLiteral("Key"));
    QCOMPARE(keyEdit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(addressEdit, address);
    QTest::keyClicks(keyEdit, key);
    // Enter in the key field connects, as the button does.
    QTest::keyClick(keyEdit, Qt::Key_Return);
    // QTRY_VERIFY keeps the event loop running while it polls, so the network reply can arrive.
    // Input refused without a request passes here as soon as the flag is clear.
    QTRY_VERIFY(!screen.isChecking());

    QCOMPARE(fake.requestCount() > 0, asksServer);
    if (asksServer) {
        // The key has to travel in the apikey header of the settings request, exactly as typed.
        const RecordedRequest request = fake.lastRequest();
        QCOMPARE(request.path, QStringLiteral("/auth/v1/settings"));
        QCOMPARE(request.header(QStringLiteral("apikey")), key);
    }

    if (messageWords.isEmpty()) {
        QVERIFY2(screen.message().isEmpty(), qPrintable(screen.message()));
        QVERIFY(connected.has_value());
        QCOMPARE(connected->publishableKey, key);
        // Saved owner-only, and read back as the next start reads it.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The environment passed in is empty, so the address and key can come only from the file
        // and not from variables of the machine running the test.
        const BackendConfigResult again = loadBackendConfig(QProcessEnvironment(), file);
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.config->url, connected->url);
        QCOMPARE(again.config->publishableKey, key);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("receipt_paper")).toString(),
                 QStringLiteral("80mm"));
    } else {
        // Rows hold only part of the expected message, hence contains instead of an exact match.
        QVERIFY2(screen.message().contains(messageWords), qPrintable(screen.message()));
        // A refusal must not show the key on screen. Every string contains the empty string, so
        // rows without a key are let through explicitly.
        QVERIFY(!screen.message().contains(key) || key.isEmpty());
        QVERIFY(!connected.has_value());
        // A missing backend_url shows that the refused entry was not written, although the file
        // itself exists because of receipt_paper.
        QVERIFY(!QSettings(file, QSettings::IniFormat).contains(QStringLiteral("backend_url")));
    }
}

QTEST_MAIN(tst_ConnectServer)
#include "tst_connect_server.moc"
