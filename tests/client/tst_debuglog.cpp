// The debug log: the line format, and no credential ever written.
#include "core/backend/DebugLog.h"

#include <QTest>

using namespace ledgora;

namespace {
QStringList captured;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured.append(message);
}
} // namespace

class tst_DebugLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redacts_data();
    void redacts();
    void writesOneLine();
};

void tst_DebugLog::redacts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret"); // must be gone
    QTest::addColumn<QString>("kept");   // must stay

    QTest::newRow("bearer header") << "Authorization: Bearer abc.def-ghi_123"
                                   << "abc.def-ghi_123"
                                   << "Authorization: Bearer";
    QTest::newRow("JWT") << "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-nature_x in text"
                         << "eyJzdWIiOiIxIn0"
                         << "in text";
    QTest::newRow("JWT-like without the usual header")
        << "x AAAAAAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBB.CCCCCCCCCCCCCCCCCCCC y"
        << "BBBBBBBBBBBBBBBBBBBB"
        << "x ";
    QTest::newRow("refresh token in JSON") << R"({"refresh_token":"q3m5zk2v7pbn","user":{}})"
                                           << "q3m5zk2v7pbn"
                                           << R"("user":{})";
    QTest::newRow("refresh token in a form")
        << "grant_type=refresh_token&refresh_token=q3m5zk2v7pbn"
        << "q3m5zk2v7pbn"
        << "grant_type=refresh_token";
    QTest::newRow("password in JSON") << R"({"email":"a@b.c","password":"S3cr\"et pass"})"
                                      << "S3cr"
                                      << R"("email":"a@b.c")";
    QTest::newRow("current password") << R"({"current_password": "Old-pass1"})"
                                      << "Old-pass1"
                                      << "current_password";
    QTest::newRow("password as text") << "password=hunter22 rejected"
                                      << "hunter22"
                                      << "rejected";
    QTest::newRow("publishable key") << "apikey sb_publishable_ACJWlzQHlZjBrEguHvfOxg_3BJgxAaH"
                                     << "ACJWlzQHlZjBrEguHvfOxg"
                                     << "apikey";
    QTest::newRow("registered key in another form") << "key was [legacy-anon-key-1234] here"
                                                    << "legacy-anon-key-1234"
                                                    << "here";
    QTest::newRow("ordinary error stays readable")
        << "AuthException(message: Invalid login credentials, statusCode: 400, code: "
           "invalid_credentials)"
        << ""
        << "AuthException(message: Invalid login credentials, statusCode: 400, code: "
           "invalid_credentials)";
    QTest::newRow("database error stays readable")
        << "PostgrestException(message: duplicate key value, code: 23505, details: Key "
           "(barcode)=(600123) already exists., hint: null)"
        << ""
        << "Key (barcode)=(600123) already exists.";
}

void tst_DebugLog::redacts()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QFETCH(QString, kept);
    registerSecretForRedaction(QStringLiteral("legacy-anon-key-1234"));
    const QString result = redactSecrets(text);
    if (!secret.isEmpty())
        QVERIFY2(!result.contains(secret), qPrintable(result));
    QVERIFY2(result.contains(kept), qPrintable(result));
}

void tst_DebugLog::writesOneLine()
{
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    debugLog(QStringLiteral("Supabase write failed"),
             QStringLiteral("ClientException(message: Connection refused) Bearer eyJa.eyJb.c"));
    qInstallMessageHandler(previous);
    QCOMPARE(
        captured,
        QStringList{"Ledgora Supabase write failed: ClientException(message: Connection refused) "
                    "Bearer [redacted]"});
}

QTEST_GUILESS_MAIN(tst_DebugLog)
#include "tst_debuglog.moc"
