// Signing in and out.

#include "core/store/session/SessionStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"

#include <QPointer>

namespace ledgora {

namespace {

bool isAuthError(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Auth || error.kind() == BackendError::Kind::Session;
}

QString notSentBeforeSignOut()
{
    return QStringLiteral("not sent before sign-out");
}

} // namespace

SessionStore::SessionStore(AppStore &store)
    : m_store(store)
{
}

bool SessionStore::isOwner() const
{
    return current_user && current_user->role == UserRole::owner;
}

bool SessionStore::isCashier() const
{
    return !current_user || current_user->role == UserRole::cashier;
}

QString SessionStore::friendlyLastAuthError(const QString &fallback) const
{
    if (last_auth_error && !last_auth_error->trimmed().isEmpty())
        return *last_auth_error;
    return fallback;
}

bool SessionStore::lastSignInNeedsEmailVerification() const
{
    const QString text = last_auth_error.value_or(QString()).toLower();
    return text.contains(QLatin1String("email not confirmed"))
           || text.contains(QLatin1String("email_not_confirmed"))
           || text.contains(QLatin1String("confirm your email"));
}

void SessionStore::clear()
{
    owner_name.clear();
    owner_email.clear();
    current_user.reset();
}

QCoro::Task<bool> SessionStore::signIn(QString email, QString password)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    bool signedInNow = false;
    try {
        // The password goes as typed: blanks in it are part of it.
        co_await m_store.client().signInWithPassword(email.trimmed(), password);
        co_await m_store.workspace().loadWorkspace();
        co_await recordSuccessfulLogin();
        signedInNow = current_user.has_value();
    } catch (const BackendError &error) {
        if (isAuthError(error)) {
            last_auth_error = userFriendlyError(error, QStringLiteral("Email or password is incorrect."));
            debugLog(QStringLiteral("sign in"), error.message());
        } else {
            last_auth_error = userFriendlyError(error,
                                                QStringLiteral("Could not sign in right now. Please try again."));
            debugLog(QStringLiteral("sign in/load"), errorText(error));
        }
    } catch (const std::exception &error) {
        last_auth_error = userFriendlyError(error,
                                            QStringLiteral("Could not sign in right now. Please try again."));
        debugLog(QStringLiteral("sign in/load"), errorText(error));
    }
    if (signedInNow && self)
        Q_EMIT signedIn();
    co_return signedInNow;
}

QCoro::Task<void> SessionStore::recordSuccessfulLogin()
{
    BackendClient &client = m_store.client();
    const std::optional<AuthSession> session = client.currentSession();
    if (!session || session->userId().isEmpty())
        co_return;
    const QString userId = session->userId();

    try {
        co_await client.rpc(QStringLiteral("record_login"), QJsonObject());
    } catch (const std::exception &error) {
        // The sign-in still counts; only the count in the backend is behind.
        debugLog(QStringLiteral("login tracking"), errorText(error));
    } catch (...) {
        debugLog(QStringLiteral("login tracking"), QStringLiteral("unknown error"));
    }

    const QDateTime now = Clock::now();
    for (EmployeeRecord &employee : m_store.staff().employees) {
        if (employee.user_id == userId) {
            employee.last_login_at = now;
            employee.login_count += 1;
            employee.login_history.prepend(now);
            break;
        }
    }
    m_store.notifyListeners();
}

QCoro::Task<void> SessionStore::signOut()
{
    QPointer<SessionStore> self(this);
    // The writes still queued need the session's token: they go first, for a bounded time.
    co_await m_store.writes().drain(signOutWriteWait);
    if (!self)
        co_return;
    co_await m_store.client().signOut();
    if (!self)
        co_return;
    m_store.writes().abandonWaiting(notSentBeforeSignOut());
    m_store.clearLocal();
    m_store.notifyListeners();
    Q_EMIT signedOut();
}

} // namespace ledgora
