// Signing in without the backend, against the verifier the till kept at the last online sign-in,
// and what ends the till's copy of a user's workspace.

#include "core/store/session/SessionStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/local/LocalDatabase.h"
#include "core/store/local/SignInVerifier.h"
#include "core/store/session/SessionStore_p.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <QDateTime>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

namespace ledgora {

using session_detail::isAuthError;

namespace {

// The pauses between the tries to sign in for real while signed in offline.
constexpr int firstReconnectDelayMs = 2000;
constexpr int longestReconnectDelayMs = 30000;

bool isNetworkFailure(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Network || error.kind() == BackendError::Kind::Timeout;
}

// The auth service's answer to a wrong password (or an address it does not know).
bool isWrongCredentials(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Auth
           && (error.code().compare(QLatin1String("invalid_credentials"), Qt::CaseInsensitive) == 0
               || error.message().contains(QLatin1String("invalid login credentials"), Qt::CaseInsensitive));
}

// The check takes tens of milliseconds on purpose: on a worker thread. (Made before the co_await:
// a temporary in a co_await expression is not destroyed reliably by every compiler.)
QFuture<bool> verifierCheck(const QByteArray &verifier, const QString &password)
{
    return QtConcurrent::run(
        [verifier, password] { return sign_in_verifier::matches(verifier, password); });
}

} // namespace

QString SessionStore::offlineNeverSignedInMessage()
{
    return QStringLiteral("You are offline. Sign in once with a connection on this computer first.");
}

QString SessionStore::offlineWaitMessage(int seconds)
{
    return QStringLiteral("Too many wrong passwords. Try again in %1 seconds.").arg(seconds);
}

QString SessionStore::signInEndedMessage()
{
    return QStringLiteral("This sign-in is no longer accepted. Sign in again with a connection.");
}

QCoro::Task<bool> SessionStore::signInOffline(QString email, QString password)
{
    QPointer<SessionStore> self(this);
    const std::optional<sign_in_verifier::Held> held =
        sign_in_verifier::find(LocalDatabase::folder(), email);
    if (!held) {
        last_auth_error = offlineNeverSignedInMessage();
        co_return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (held->waitUntilMs > now) {
        last_auth_error = offlineWaitMessage(int((held->waitUntilMs - now + 999) / 1000));
        co_return false;
    }
    QFuture<bool> checking = verifierCheck(held->verifier, password);
    const bool right = co_await checking;
    if (!self)
        co_return false;
    sign_in_verifier::recordTry(held->path, right, now);
    if (!right) {
        last_auth_error = QStringLiteral("Email or password is incorrect.");
        co_return false;
    }
    if (!co_await m_store.workspace().openFromCopy(held->userId, true) || !self || !current_user) {
        last_auth_error = offlineNeverSignedInMessage();
        co_return false;
    }
    debugLog(QStringLiteral("sign in"), QStringLiteral("signed in on this till without a connection"));
    m_offline = OfflineSignIn{email.trimmed(), password};
    registerActivity();
    reconnect(++m_offlineGeneration);
    Q_EMIT signedIn();
    co_return true;
}

QCoro::Task<void> SessionStore::reconnect(quint64 generation)
{
    QPointer<SessionStore> self(this);
    int delayMs = firstReconnectDelayMs;
    while (true) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        delayMs = std::min(delayMs * 2, longestReconnectDelayMs);
        if (!self || generation != m_offlineGeneration || !m_offline || !current_user)
            co_return;
        const OfflineSignIn offline = *m_offline;
        const QString userId = current_user->user_id;
        const QString businessId = m_store.business().business_id.value_or(QString());
        bool ended = false;
        bool failed = false;
        try {
            const AuthSession session =
                co_await m_store.client().signInWithPassword(offline.email, offline.password);
            ended = session.userId().compare(userId, Qt::CaseInsensitive) != 0;
        } catch (const BackendError &error) {
            debugLog(QStringLiteral("offline sign in"), errorText(error));
            // Only a refused password ends it: the backend no longer takes the password this
            // till signed in with.
            ended = isWrongCredentials(error) && !isNetworkFailure(error);
            failed = !ended;
        }
        if (!self || generation != m_offlineGeneration)
            co_return;
        if (ended) {
            co_await endForgottenAccess(userId, businessId, signInEndedMessage());
            co_return;
        }
        if (failed)
            continue;
        // Signed in for real: the password is not needed any more.
        m_offline.reset();
        debugLog(QStringLiteral("sign in"), QStringLiteral("connected again; signed in with the backend"));
        co_await takeUpHeldMembership();
        if (!self)
            co_return;
        std::optional<QString> accessEnded;
        try {
            co_await m_store.workspace().refresh();
        } catch (const AccessEndedError &error) {
            accessEnded = error.message();
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("sign in refresh"), errorText(error));
            if (self)
                m_store.workspace().refreshInBackground();
        }
        if (self && accessEnded) {
            co_await endForgottenAccess(userId, businessId, *accessEnded);
            co_return;
        }
        if (!self)
            co_return;
        m_store.local().noteReachable(true);
        m_store.local().uploadNow();
        m_store.local().rememberPassword(offline.email, offline.password);
        co_await recordSuccessfulLogin();
        co_return;
    }
}

QCoro::Task<void> SessionStore::forgetIfPasswordEnded(QString email, QString password)
{
    QPointer<SessionStore> self(this);
    const std::optional<sign_in_verifier::Held> held =
        sign_in_verifier::find(LocalDatabase::folder(), email);
    if (!held)
        co_return;
    QFuture<bool> checking = verifierCheck(held->verifier, password);
    const bool stillTaken = co_await checking;
    if (!self || !stillTaken)
        co_return;
    // The till would let this password in; the backend does not any more.
    m_store.local().forgetUser(held->userId, held->businessId);
}

QCoro::Task<void> SessionStore::endForgottenAccess(QString userId, QString businessId, QString message)
{
    QPointer<SessionStore> self(this);
    m_offline.reset();
    co_await signOutFailClosed(QStringLiteral("access ended"));
    if (!self)
        co_return;
    last_auth_error = message;
    m_store.local().forgetUser(userId, businessId);
}

} // namespace ledgora
