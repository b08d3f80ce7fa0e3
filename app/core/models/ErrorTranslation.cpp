#include "core/models/ErrorTranslation.h"

#include "core/backend/BackendError.h"

#include <QList>
#include <QStringList>

namespace ledgora {

namespace {

struct Translation
{
    QStringList needles;
    QString sentence;
};

// Searched top to bottom and the first row wins, so the order settles overlaps: an expired
// token reported along with a network word is a session problem, "429" anywhere means rate
// limiting, and a duplicate membership that names the accounts link is the employee-account case.
const QList<Translation> &translations()
{
    static const QList<Translation> table = {
        {{QStringLiteral("invalid login credentials"), QStringLiteral("invalid credentials")},
         QStringLiteral("Email or password is incorrect.")},
        {{QStringLiteral("email not confirmed"),
          QStringLiteral("email_not_confirmed"),
          QStringLiteral("confirm your email")},
         QStringLiteral("Email not confirmed. Please verify your email before signing in.")},
        {{QStringLiteral("user already registered"),
          QStringLiteral("already been registered"),
          QStringLiteral("already registered"),
          QStringLiteral("email already"),
          QStringLiteral("identity already exists")},
         QStringLiteral("An account already exists with this email. Use another email or sign in "
                        "to the existing account.")},
        {{QStringLiteral("business_members_user_id_fkey"),
          QStringLiteral("key is not present in table \"users\""),
          QStringLiteral("key is not present in table 'users'")},
         QStringLiteral("This employee account could not be created. The email may already belong "
                        "to another account. Use a different email and try again.")},
        {{QStringLiteral("duplicate key"), QStringLiteral("23505"), QStringLiteral("unique constraint")},
         QStringLiteral("This information already exists. Please check the details and try again.")},
        {{QStringLiteral("permission denied"),
          QStringLiteral("42501"),
          QStringLiteral("row-level security"),
          QStringLiteral("violates row-level security")},
         QStringLiteral("You do not have permission to do that.")},
        {{QStringLiteral("jwt"),
          QStringLiteral("token has expired"),
          QStringLiteral("invalid token"),
          QStringLiteral("not authenticated"),
          QStringLiteral("authentication required")},
         QStringLiteral("Your session has expired. Please sign in again.")},
        {{QStringLiteral("rate limit"), QStringLiteral("too many requests"), QStringLiteral("429")},
         QStringLiteral("Too many requests were made. Please wait a moment and try again.")},
        // The database gave up on a statement or a row lock (a till waiting on stock another till
        // holds): the transaction was rolled back, so nothing is half-written. Before the network
        // row, whose "timeout" would blame the user's connection.
        {{QStringLiteral("57014"),
          QStringLiteral("55p03"),
          QStringLiteral("statement timeout"),
          QStringLiteral("lock timeout")},
         QStringLiteral("The server was busy and did not finish in time. Nothing was saved. Please "
                        "try again.")},
        {{QStringLiteral("socket"),
          QStringLiteral("network"),
          QStringLiteral("connection refused"),
          QStringLiteral("connection reset"),
          QStringLiteral("failed host lookup"),
          QStringLiteral("clientexception"),
          QStringLiteral("timeoutexception"),
          QStringLiteral("timeout")},
         QStringLiteral("Could not connect right now. Check your internet connection and try again.")},
        {{QStringLiteral("formatException"), QStringLiteral("invalid group")},
         QStringLiteral("Something could not be displayed correctly. Please try again.")},
        {{QStringLiteral("payment exceeds remaining balance")},
         QStringLiteral("The payment is more than the remaining balance.")},
        {{QStringLiteral("credit sale not found")},
         QStringLiteral("This credit sale could not be found. Refresh and try again.")},
        {{QStringLiteral("product not found")},
         QStringLiteral("The product could not be found. Refresh and try again.")},
    };
    return table;
}

} // namespace

QString errorText(const std::exception &error)
{
    if (const auto *backend = dynamic_cast<const BackendError *>(&error))
        return backend->toString();
    return QString::fromUtf8(error.what());
}

QString userFriendlyError(const std::exception &error, const QString &fallback)
{
    return userFriendlyError(errorText(error), fallback);
}

QString userFriendlyError(const QString &errorText, const QString &fallback)
{
    const QString text = errorText.toLower();
    if (text.isEmpty())
        return fallback;
    for (const Translation &row : translations()) {
        for (const QString &needle : row.needles) {
            if (text.contains(needle.toLower()))
                return row.sentence;
        }
    }
    return fallback;
}

} // namespace ledgora
