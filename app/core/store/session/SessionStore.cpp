// Signing in and out, the login count and the idle lock.

#include "core/store/session/SessionStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/local/SignInVerifier.h"
#include "core/store/session/SessionStore_p.h"

#include <QPointer>

namespace ledgora {

using session_detail::isAuthError;

namespace {

QString notSentBeforeSignOut()
{
    return QStringLiteral("not sent before sign-out");
}

// The backend half of a sign-out that does not wait for it: the client drops its session before
// the request goes out, so only the server's copy is left to end; a failure is only logged.
QCoro::Task<void> endBackendSession(BackendClient &client, QString operation)
{
    try {
        co_await client.signOut();
    } catch (const std::exception &error) {
        debugLog(operation, errorText(error));
    }
}

} // namespace

SessionStore::SessionStore(AppStore &store)
    : m_store(store)
{
    // A session the client lost on its own (the service refused its refresh token) ends the
    // signed-in state too: a dashboard without a session would send its requests without a token,
    // and row security would refuse them one by one while they looked saved.
    connect(&m_store.client(), &BackendClient::sessionChanged, this, [this] {
        if (current_user && !m_store.client().hasSession() && !m_offline)
            endLostSession();
    });
}

void SessionStore::endLostSession()
{
    debugLog(QStringLiteral("session ended"), QStringLiteral("the backend no longer accepts this sign-in"));
    m_store.writes().abandonWaiting(notSentBeforeSignOut());
    m_store.clearLocal();
    m_store.notifyListeners();
    Q_EMIT signedOut();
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
    m_offline.reset();
    ++m_offlineGeneration;
}

QCoro::Task<bool> SessionStore::signIn(QString email, QString password)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    // A new sign-in replaces whatever session the client held, a recovery sign-in included.
    m_recoverySignIn = false;
    bool signedInNow = false;
    bool signedInToBackend = false;
    bool tryOffline = false;
    bool checkPasswordEnded = false;
    try {
        // The password goes as typed: blanks in it are part of it.
        const AuthSession session =
            co_await m_store.client().signInWithPassword(email.trimmed(), password);
        signedInToBackend = true;
        co_await takeUpHeldMembership();
        co_await openWorkspace(session.userId());
        co_await recordSuccessfulLogin();
        signedInNow = current_user.has_value();
        if (signedInNow && self)
            m_store.local().rememberPassword(email, password);
    } catch (const AccessEndedError &error) {
        last_auth_error = userFriendlyError(error,
                                            QStringLiteral("Could not sign in right now. Please try again."));
        debugLog(QStringLiteral("sign in/load"), error.message());
        if (self) {
            const std::optional<AuthSession> &session = m_store.client().currentSession();
            const QString businessId = m_store.local().businessId();
            m_store.clearLocal();
            if (session)
                m_store.local().forgetUser(session->userId(), businessId);
        }
    } catch (const BackendError &error) {
        if (!signedInToBackend
            && (error.kind() == BackendError::Kind::Network
                || error.kind() == BackendError::Kind::Timeout)) {
            debugLog(QStringLiteral("sign in"), errorText(error));
            // Only a user who signed in on this computer before can be let in without the backend.
            if (sign_in_verifier::find(LocalDatabase::folder(), email))
                tryOffline = true;
            else
                last_auth_error = offlineNeverSignedInMessage();
        } else if (isAuthError(error)) {
            last_auth_error = userFriendlyError(error, QStringLiteral("Email or password is incorrect."));
            debugLog(QStringLiteral("sign in"), error.message());
            checkPasswordEnded = !signedInToBackend;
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
    if (tryOffline && self) {
        const bool offline = co_await signInOffline(email, password);
        co_return offline;
    }
    if (checkPasswordEnded && self)
        co_await forgetIfPasswordEnded(email, password);
    if (signedInNow && self)
        Q_EMIT signedIn();
    co_return signedInNow;
}

QCoro::Task<void> SessionStore::openWorkspace(QString userId)
{
    WorkspaceStore &workspace = m_store.workspace();
    if (!co_await workspace.openFromCopy(userId, false)) {
        co_await workspace.loadWorkspace();
        co_return;
    }
    // The copy is on screen; what changed since it was kept comes now. The refresh loads in full
    // where the changes cannot be trusted, or the user's own standing changed (and raises
    // AccessEndedError when the backend no longer lets the user in).
    try {
        co_await workspace.refresh();
    } catch (const AccessEndedError &) {
        throw;
    } catch (const std::exception &error) {
        // The copy stays on screen; the refresh is tried again in the background.
        debugLog(QStringLiteral("sign in refresh"), errorText(error));
        workspace.refreshInBackground();
    }
}

QCoro::Task<void> SessionStore::takeUpHeldMembership()
{
    try {
        co_await m_store.client().rpc(QStringLiteral("take_up_employee_login"), QJsonObject());
    } catch (const std::exception &error) {
        // Only a held membership waits on this; the sign-in goes on either way.
        debugLog(QStringLiteral("employee login take-up"), errorText(error));
    }
}

QCoro::Task<void> SessionStore::recordSuccessfulLogin()
{
    BackendClient &client = m_store.client();
    const std::optional<AuthSession> session = client.currentSession();
    if (!session || session->userId().isEmpty())
        co_return;
    const QString userId = session->userId();

    // The login counts once, in the business signed into (not in every business the user works
    // for).
    QJsonObject params;
    if (const std::optional<QString> &businessId = m_store.business().business_id)
        params.insert(QStringLiteral("p_business_id"), *businessId);
    try {
        co_await client.rpc(QStringLiteral("record_login"), params);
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
    // Whatever the network does, the user ends on the sign-in screen with an empty store: a
    // sign-out that waited for the server could leave a dashboard whose session is gone.
    co_await signOutFailClosed(QStringLiteral("sign out"));
}

QCoro::Task<void> SessionStore::signOutAndForget()
{
    const QString businessId = m_store.business().business_id.value_or(QString());
    QPointer<SessionStore> self(this);
    co_await signOutFailClosed(QStringLiteral("sign out"));
    if (self && !businessId.isEmpty())
        m_store.local().forgetBusiness(businessId, true);
}

QCoro::Task<void> SessionStore::signOutFailClosed(QString operation)
{
    QPointer<SessionStore> self(this);
    co_await m_store.writes().drain(signOutWriteWait);
    if (!self)
        co_return;
    // The till keeps what the backend last gave, for the next sign-in.
    m_store.workspace().saveCopyNow();
    // The store is emptied now, whether the server answers, refuses or cannot be reached. The
    // backend sign-out is started, not awaited: the client forgets its session before the request
    // leaves, and a server copy that is never ended runs out with its access token.
    m_store.writes().abandonWaiting(notSentBeforeSignOut());
    m_store.clearLocal();
    endBackendSession(m_store.client(), operation);
    m_store.notifyListeners();
    Q_EMIT signedOut();
}

void SessionStore::registerActivity()
{
    m_lastActivity = Clock::now();
}

bool SessionStore::idlePeriodOver() const
{
    if (!current_user || !m_lastActivity.isValid())
        return false;
    const qint64 idleSeconds = m_lastActivity.secsTo(Clock::now());
    return idleSeconds >= qint64(m_store.business().auto_lock_minutes) * 60;
}

QCoro::Task<void> SessionStore::lock()
{
    if (m_locking || !current_user)
        co_return;
    QPointer<SessionStore> self(this);
    m_locking = true;
    co_await signOutFailClosed(QStringLiteral("idle lock sign out"));
    if (self)
        m_locking = false;
}

} // namespace ledgora
