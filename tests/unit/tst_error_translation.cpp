#include "core/backend/BackendError.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"

#include <QTest>

#include <stdexcept>

using namespace ledgora;

namespace {

const QString incorrect = QStringLiteral("Email or password is incorrect.");
const QString unconfirmed =
    QStringLiteral("Email not confirmed. Please verify your email before signing in.");
const QString accountExists = QStringLiteral(
    "An account already exists with this email. Use another email or sign in to the existing account.");
const QString employeeAccount = QStringLiteral(
    "This employee account could not be created. The email may already belong to another account. "
    "Use a different email and try again.");
const QString alreadyExists =
    QStringLiteral("This information already exists. Please check the details and try again.");
const QString noPermission = QStringLiteral("You do not have permission to do that.");
const QString sessionExpired = QStringLiteral("Your session has expired. Please sign in again.");
const QString tooMany =
    QStringLiteral("Too many requests were made. Please wait a moment and try again.");
const QString noConnection =
    QStringLiteral("Could not connect right now. Check your internet connection and try again.");
const QString notDisplayed =
    QStringLiteral("Something could not be displayed correctly. Please try again.");

} // namespace

class tst_ErrorTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void backendErrors_data();
    void backendErrors();
    void ownErrorsAndFallbacks();
};

void tst_ErrorTranslation::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("credentials, mixed capitals") << "InVaLiD LoGiN CrEdEnTiAlS" << incorrect;
    QTest::newRow("invalid credentials") << "invalid_credentials: invalid credentials" << incorrect;
    QTest::newRow("email not confirmed") << "Email not confirmed" << unconfirmed;
    QTest::newRow("email_not_confirmed code") << "code: email_not_confirmed" << unconfirmed;
    QTest::newRow("confirm your email") << "Please confirm your email" << unconfirmed;
    QTest::newRow("user already registered") << "User already registered" << accountExists;
    QTest::newRow("already been registered")
        << "A user with this email address has already been registered" << accountExists;
    QTest::newRow("email already") << "email already in use" << accountExists;
    QTest::newRow("identity already exists") << "Identity already exists" << accountExists;
    QTest::newRow("member fkey") << "violates foreign key constraint \"business_members_user_id_fkey\""
                                 << employeeAccount;
    QTest::newRow("users key, double quotes")
        << "Referenced key is not present in table \"users\"." << employeeAccount;
    QTest::newRow("users key, single quotes")
        << "Referenced key is not present in table 'users'." << employeeAccount;
    QTest::newRow("fkey wins over duplicate key")
        << "duplicate key value; business_members_user_id_fkey" << employeeAccount;
    QTest::newRow("duplicate key") << "duplicate key value violates unique constraint" << alreadyExists;
    QTest::newRow("23505 alone") << "code: 23505" << alreadyExists;
    QTest::newRow("permission denied") << "permission denied for table sales" << noPermission;
    QTest::newRow("42501") << "code: 42501" << noPermission;
    QTest::newRow("row-level security")
        << "new row violates row-level security policy for table \"products\"" << noPermission;
    QTest::newRow("permission wins over jwt") << "permission denied; JWT expired" << noPermission;
    QTest::newRow("jwt expired") << "JWT expired" << sessionExpired;
    QTest::newRow("token has expired") << "Token has expired or is invalid" << sessionExpired;
    QTest::newRow("not authenticated") << "not authenticated" << sessionExpired;
    QTest::newRow("expired token wins over network")
        << "invalid token while the network was down" << sessionExpired;
    QTest::newRow("rate limit") << "email rate limit exceeded" << tooMany;
    QTest::newRow("too many requests") << "Too Many Requests" << tooMany;
    QTest::newRow("429 inside a longer number") << "request 142913 refused" << tooMany;
    QTest::newRow("429 wins over network") << "network said 429" << tooMany;
    QTest::newRow("socket") << "SocketException: broken pipe" << noConnection;
    QTest::newRow("connection refused") << "Connection refused" << noConnection;
    QTest::newRow("connection reset") << "connection reset by peer" << noConnection;
    QTest::newRow("failed host lookup") << "Failed host lookup: 'x.supabase.co'" << noConnection;
    QTest::newRow("client exception") << "ClientException(message: boom)" << noConnection;
    QTest::newRow("timeout") << "TimeoutException after 0:00:30" << noConnection;
    // The database's own time-outs are not the user's connection.
    const QString serverBusy = QStringLiteral(
        "The server was busy and did not finish in time. Nothing was saved. Please try again.");
    QTest::newRow("statement time-out")
        << "PostgrestException(message: canceling statement due to statement timeout, code: 57014)"
        << serverBusy;
    QTest::newRow("lock time-out")
        << "PostgrestException(message: canceling statement due to lock timeout, code: 55P03)"
        << serverBusy;
    QTest::newRow("format exception") << "FormatException(message: Unexpected character)"
                                      << notDisplayed;
    QTest::newRow("invalid group") << "Invalid group separator" << notDisplayed;
    QTest::newRow("payment exceeds balance")
        << "P0001: Payment exceeds remaining balance" << "The payment is more than the remaining balance.";
    QTest::newRow("credit sale not found")
        << "Credit sale not found" << "This credit sale could not be found. Refresh and try again.";
    QTest::newRow("product not found")
        << "Product not found: 12" << "The product could not be found. Refresh and try again.";
    QTest::newRow("no known words") << "Type a question first." << defaultErrorFallback;
    QTest::newRow("empty") << "" << defaultErrorFallback;
}

void tst_ErrorTranslation::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, sentence);
    QCOMPARE(userFriendlyError(text), sentence);
}

void tst_ErrorTranslation::backendErrors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("sentence");

    using K = BackendError::Kind;
    QTest::newRow("wrong password") << int(K::Auth) << "Invalid login credentials"
                                    << "invalid_credentials" << 400 << incorrect;
    QTest::newRow("unconfirmed by code only") << int(K::Auth) << "Sign-in refused"
                                              << "email_not_confirmed" << 400 << unconfirmed;
    QTest::newRow("auth rate limit by status") << int(K::Auth) << "Request refused"
                                               << "over_request_rate_limit" << 429 << tooMany;
    QTest::newRow("database 23505 by code") << int(K::Database) << "insert refused" << "23505" << 409
                                            << alreadyExists;
    QTest::newRow("database 42501 by code") << int(K::Database) << "refused" << "42501" << 403
                                            << noPermission;
    QTest::newRow("refused connection") << int(K::Network) << "Connection refused" << "" << 0
                                        << noConnection;
    QTest::newRow("network kind alone") << int(K::Network) << "host unreachable" << "" << 0
                                        << noConnection;
    QTest::newRow("time-out kind") << int(K::Timeout) << "no answer within 30 s" << "" << 0
                                   << noConnection;
    QTest::newRow("unreadable body") << int(K::Format) << "unexpected end of input" << "" << 200
                                     << notDisplayed;
}

void tst_ErrorTranslation::backendErrors()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(int, status);
    QFETCH(QString, sentence);
    const BackendError error(BackendError::Kind(kind), message, code, {}, {}, status);
    QCOMPARE(userFriendlyError(error), sentence);
    // Through the base type too: screens catch std::exception.
    const std::exception &base = error;
    QCOMPARE(userFriendlyError(base, QStringLiteral("x")), sentence);
}

void tst_ErrorTranslation::ownErrorsAndFallbacks()
{
    const QString fallback = QStringLiteral("Could not sign in right now. Please try again.");
    QCOMPARE(userFriendlyError(AppError(QStringLiteral("Type a question first.")), fallback), fallback);
    QCOMPARE(userFriendlyError(AppError(QStringLiteral("Employee membership is inactive or missing.")),
                               fallback),
             fallback);
    QCOMPARE(userFriendlyError(std::runtime_error(""), fallback), fallback);
    QCOMPARE(userFriendlyError(std::runtime_error("socket closed")), noConnection);
    QCOMPARE(userFriendlyError(QString()), defaultErrorFallback);
}

QTEST_GUILESS_MAIN(tst_ErrorTranslation)
#include "tst_error_translation.moc"
