#pragma once

#include "core/models/AppError.h"
#include "core/models/Records.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace ledgora {

class AppStore;

// A sign-up for an address that already has a confirmed account: nothing was made and no code
// was sent; the message tells the user to sign in or recover the password.
class AccountExistsError : public AppError
{
public:
    using AppError::AppError;
};

// Who is signed in, and the account operations that change it: sign-in and the login count,
// owner sign-up with its e-mailed code, password recovery, the owner's password change, sign-out
// and the idle lock. The workspace load fills current_user, owner_name and owner_email.
//
// Navigation does not happen here or in the screens: the application root (app/main) follows
// signedIn() and signedOut() and replaces the screen history.
//
// The account operations that leave their reason in last_auth_error (sign-in, verification,
// recovery) never raise; the others raise an error carrying a sentence for the user.
class SessionStore : public QObject
{
    Q_OBJECT
public:
    // How long sign-out waits for queued writes before it drops them.
    static constexpr std::chrono::milliseconds signOutWriteWait{4000};
    // The pause between the attempts to load a workspace after its address was confirmed.
    static constexpr std::chrono::milliseconds verifyLoadRetryDelay{500};
    static constexpr int verifyLoadAttempts = 3;

    explicit SessionStore(AppStore &store);

    // --- state ---
    QString owner_name;  // full name of the signed-in user when that user owns the business
    QString owner_email; // e-mail of the signed-in user
    std::optional<SessionUser> current_user; // absent: signed out
    std::optional<QString> last_auth_error;  // a sentence made for users

    // --- views ---
    bool isOwner() const;
    // True when nobody is signed in or the user is a cashier.
    bool isCashier() const;
    // last_auth_error when it holds more than blanks, else fallback.
    QString friendlyLastAuthError(const QString &fallback) const;
    // True when the last sign-in failed because the address is not confirmed yet.
    bool lastSignInNeedsEmailVerification() const;

    // --- sign-in and sign-out ---
    // Signs in, loads the workspace and records the login; emits signedIn() on success. Never
    // raises: false leaves the reason in last_auth_error.
    //
    // A till that holds the user's workspace shows it at once and brings it up to date by
    // changes (a full load only where the changes cannot be trusted, or the copy is missing or
    // damaged), and keeps a verifier of the password. With the backend out of reach, a user who
    // signed in on this till before signs in against that verifier and works offline from the
    // copy; the password stays in memory for this run only, to sign in for real as soon as the
    // backend answers. When the backend says the user's access or password has ended, what this
    // till kept for the user goes.
    QCoro::Task<bool> signIn(QString email, QString password);
    // Signed in against the till's verifier, waiting for the backend to answer.
    bool signedInOffline() const { return m_offline.has_value(); }
    static QString offlineNeverSignedInMessage();
    static QString offlineWaitMessage(int seconds);
    static QString signInEndedMessage();
    // Counts the login in the backend, in the business signed into, and in the employee's
    // record. Never raises.
    QCoro::Task<void> recordSuccessfulLogin();
    // After a password sign-in: a membership an owner held for this login's address (it had to
    // confirm the address first) becomes the login's own (take_up_employee_login). Never raises.
    QCoro::Task<void> takeUpHeldMembership();
    // Waits up to signOutWriteWait for the queued writes, drops any write still waiting (logged),
    // empties the store, notifies and emits signedOut(); the backend sign-out answers in the
    // background (signOutFailClosed). Never raises: nothing the network does keeps the user on a
    // dashboard without a session.
    QCoro::Task<void> signOut();
    // Signs out and removes what this computer holds of the business (the workspace copies and
    // verifiers; sales not sent yet stay, to go up at their seller's next sign-in).
    QCoro::Task<void> signOutAndForget();

    // --- owner sign-up ---
    // The sign-up data from which the backend makes the owner's business, first branch and
    // profile once the address is confirmed. Texts trimmed; an empty branch name is "Main Branch";
    // the phone number (for the owner's profile) only when one was given.
    static QJsonObject ownerSignUpMetadata(const QString &fullName, const QString &businessName,
                                           const QString &businessType,
                                           const QString &businessAddress,
                                           const QString &branchName,
                                           const CurrencyOption &currency,
                                           const QString &phone = QString());
    // Creates the owner's account with everything in its sign-up data. True: signed in at once
    // and the workspace is loaded (signedIn() emitted); false: the address must be confirmed
    // with the e-mailed code first. Raises on failure.
    QCoro::Task<bool> createOwnerWorkspace(QString branchName, QString businessAddress,
                                           QString businessName, QString businessType,
                                           CurrencyOption currency, QString email,
                                           QString fullName, QString password,
                                           QString phone = QString());
    // Confirms the address with the e-mailed code, loads the new workspace (three attempts,
    // verifyLoadRetryDelay apart) and records the login; emits signedIn() on success. Never
    // raises: false leaves the reason in last_auth_error. With the password typed (at sign-in, or
    // at the owner's sign-up), a password sign-in follows the code: from sign-in it lets an
    // employee's held membership be taken up; after an owner's sign-up whose address somebody
    // had signed up first with another password, the typed password is set instead (the code
    // proved the mailbox). Either way the code's own session goes on when that fails.
    QCoro::Task<bool> verifySignupCode(QString email, QString code, QString password = QString(),
                                       bool ownerSignUp = false);
    // Asks for a new sign-up code. Raises the backend's error; an auth service refusal also
    // leaves its sentence in last_auth_error.
    QCoro::Task<void> resendSignupVerificationCode(QString email);

    // --- password recovery ---
    // E-mails a recovery code. Raises as resendSignupVerificationCode does.
    QCoro::Task<void> sendPasswordReset(QString email);
    // Checks the recovery code; an accepted code signs the client in for the password change
    // only (the store stays empty). Never raises: false leaves the reason in last_auth_error.
    QCoro::Task<bool> verifyPasswordRecoveryCode(QString email, QString code);
    // Sets the new password with the recovery sign-in, then signs out and empties the store, so
    // the user signs in again with it. Never raises: false leaves the reason in last_auth_error.
    QCoro::Task<bool> setRecoveredPassword(QString newPassword);
    // The recovery screen closed: a recovery sign-in it left unused is signed out (in the
    // background; a failure is logged). Does nothing otherwise.
    void endRecovery();
    bool holdsRecoverySignIn() const { return m_recoverySignIn; }

    // --- the owner's password ---
    // Proves the current password with a password sign-in on a separate in-memory client (the
    // real session is not touched), then sets the new one. Raises "Owner access required." for
    // anyone but the owner, and an error whose sentence is not translated (so that the caller's
    // fallback is shown) when the current password is wrong; nothing is changed then.
    QCoro::Task<void> changeOwnerPassword(QString currentPassword, QString newPassword);

    // --- the idle lock ---
    // Input on the dashboard: the idle period starts again from now.
    void registerActivity();
    QDateTime lastActivity() const { return m_lastActivity; }
    // True when someone is signed in and no input was registered for auto_lock_minutes.
    bool idlePeriodOver() const;
    // The automatic lock. Unlike signOut it never fails open: the store is cleared and
    // signedOut() emitted even when the backend cannot be reached (the failure is logged as
    // "Ledgora idle lock sign out: ..."). A second call while one runs does nothing.
    QCoro::Task<void> lock();
    bool isLocking() const { return m_locking; }

    // Ends the session whatever the backend says (after the lock, or once the business is
    // deleted): the queued writes get up to signOutWriteWait, the local session and the store are
    // emptied at once and signedOut() is emitted; the backend sign-out answers in the background,
    // a failure logged as "Ledgora <operation>: ...".
    QCoro::Task<void> signOutFailClosed(QString operation);

    // Back to signed out, keeping last_auth_error (AppStore::clearLocal).
    void clear();

Q_SIGNALS:
    // A sign-in succeeded and the workspace is loaded.
    void signedIn();
    // The user signed out and the store is empty.
    void signedOut();

private:
    enum class PasswordSignIn { signedIn, wrongPassword, failed };
    // After a confirmed code: the password sign-in of verifySignupCode.
    QCoro::Task<void> provePassword(QString email, QString password, bool ownerSignUp);
    // The client lost its session while someone was signed in: empty the store, emit signedOut().
    void endLostSession();
    // Online sign-in: the workspace from the till's copy brought up to date, or in full.
    QCoro::Task<void> openWorkspace(QString userId);
    // With the backend out of reach: the sign-in against the till's verifier.
    QCoro::Task<bool> signInOffline(QString email, QString password);
    // A password the backend refused: when the till's verifier still takes it, the password was
    // changed or the account removed, and the till's copy for that user goes.
    QCoro::Task<void> forgetIfPasswordEnded(QString email, QString password);
    // Tries the real sign-in with the kept password until the backend answers.
    QCoro::Task<void> reconnect(quint64 generation);
    // The backend ended the user's access (membership, account or password): what the till kept
    // for the user goes, and the user is signed out with `message`.
    QCoro::Task<void> endForgottenAccess(QString userId, QString businessId, QString message);

    AppStore &m_store;
    QDateTime m_lastActivity;
    bool m_locking = false;
    bool m_recoverySignIn = false;
    struct OfflineSignIn
    {
        QString email;
        QString password;
    };
    std::optional<OfflineSignIn> m_offline;
    quint64 m_offlineGeneration = 0;
};

} // namespace ledgora
