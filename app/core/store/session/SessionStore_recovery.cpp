// Password recovery by an e-mailed code, and the owner's own password change.

#include "core/store/session/SessionStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/session/SessionStore_p.h"

#include <QPointer>

namespace ledgora {

using session_detail::codeCheckFailure;
using session_detail::invalidCodeMessage;
using session_detail::isAuthError;

namespace {

// The password-check client goes from the event loop: its last reply may still be delivering its
// signals when the operation ends.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

QCoro::Task<void> signOutRecovery(BackendClient &client)
{
    try {
        co_await client.signOut();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("recovery sign out"), errorText(error));
    }
}

} // namespace

QCoro::Task<void> SessionStore::sendPasswordReset(QString email)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    try {
        co_await m_store.client().resetPasswordForEmail(email.trimmed());
    } catch (const BackendError &error) {
        if (self && isAuthError(error))
            last_auth_error = userFriendlyError(error);
        throw;
    }
}

QCoro::Task<bool> SessionStore::verifyPasswordRecoveryCode(QString email, QString code)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    BackendClient &client = m_store.client();
    try {
        const std::optional<AuthSession> session =
            co_await client.verifyOtp(email.trimmed(), code.trimmed(), OtpType::Recovery);
        if (!self)
            co_return false;
        if (!session && !client.hasSession()) {
            last_auth_error =
                QStringLiteral("The recovery code was verified, but no recovery session was created.");
            co_return false;
        }
        // Held only for the password change; the recovery screen ends it when it closes.
        m_recoverySignIn = true;
        co_return true;
    } catch (const BackendError &error) {
        if (!self)
            co_return false;
        if (isAuthError(error))
            last_auth_error = codeCheckFailure(error, invalidCodeMessage);
        else
            last_auth_error = userFriendlyError(
                error, QStringLiteral("Could not verify the reset code. Please try again."));
        debugLog(QStringLiteral("verify recovery OTP"),
                 isAuthError(error) ? error.message() : errorText(error));
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        last_auth_error =
            userFriendlyError(error, QStringLiteral("Could not verify the reset code. Please try again."));
        debugLog(QStringLiteral("verify recovery OTP"), errorText(error));
    }
    co_return false;
}

QCoro::Task<bool> SessionStore::setRecoveredPassword(QString newPassword)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    BackendClient &client = m_store.client();
    try {
        co_await client.updatePassword(newPassword);
    } catch (const std::exception &error) {
        // The recovery sign-in stays, so the user may try again.
        if (!self)
            co_return false;
        last_auth_error = userFriendlyError(
            error, QStringLiteral("Could not save the new password. Please try again."));
        const auto *backend = dynamic_cast<const BackendError *>(&error);
        debugLog(QStringLiteral("set recovered password"),
                 backend && isAuthError(*backend) ? backend->message() : errorText(error));
        co_return false;
    }
    if (!self)
        co_return false;
    // The password is changed. The sign-out that follows cannot undo that: the client forgets
    // the recovery sign-in first, and a server that does not answer only costs a log line, so
    // the change is never reported as a failure.
    m_recoverySignIn = false;
    co_await signOutRecovery(client);
    if (!self)
        co_return false;
    m_store.clearLocal();
    m_store.notifyListeners();
    co_return true;
}

void SessionStore::endRecovery()
{
    if (!m_recoverySignIn)
        return;
    m_recoverySignIn = false;
    // Only a recovery sign-in is ended: nobody who loaded a workspace is signed out here.
    if (current_user || !m_store.client().hasSession())
        return;
    signOutRecovery(m_store.client());
}

QCoro::Task<void> SessionStore::changeOwnerPassword(QString currentPassword, QString newPassword)
{
    if (!isOwner())
        throw AppError(QStringLiteral("Owner access required."));
    BackendClient &client = m_store.client();
    const std::optional<AuthSession> &session = client.currentSession();
    const QString email = session && !session->email().isEmpty() ? session->email() : owner_email;

    // A hosted project does not check the current password on a change unless told to, so it is
    // proved here first: a password sign-in of the same address on a client of its own, whose
    // session lives in memory and ends with this operation. The real session is not touched.
    const std::unique_ptr<BackendClient, DeleteLater> probe(client.makeSignUpClient().release());
    bool proved = false;
    try {
        co_await probe->signInWithPassword(email, currentPassword);
        proved = true;
    } catch (const BackendError &error) {
        // A refused password is the user's mistake; anything else (no connection, too many
        // attempts) is reported as it is.
        const QString code = error.code().toLower();
        const bool wrongPassword =
            error.kind() == BackendError::Kind::Auth
            && (code == QLatin1String("invalid_credentials") || code == QLatin1String("invalid_grant")
                || error.message().toLower().contains(QLatin1String("invalid login credentials")));
        if (!wrongPassword)
            throw;
    }
    if (proved) {
        try {
            co_await probe->signOut();
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("password check sign out"), errorText(error));
        }
    }
    if (!proved)
        throw AppError(QStringLiteral("The current password was not accepted."));
    // The current password goes along as well, for a project that checks it itself.
    co_await client.updatePassword(newPassword, currentPassword);
}

} // namespace ledgora
