#pragma once

#include "core/models/Records.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace ledgora {

class AppStore;

// Who is signed in, and the account operations that change it: sign-in, the login count,
// sign-out. The workspace load fills current_user, owner_name and owner_email.
//
// Navigation does not happen here or in the screens: the application root (app/main) follows
// signedIn() and signedOut() and replaces the screen history.
class SessionStore : public QObject
{
    Q_OBJECT
public:
    // How long sign-out waits for queued writes before it drops them.
    static constexpr std::chrono::milliseconds signOutWriteWait{4000};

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

    // --- operations ---
    // Signs in, loads the workspace and records the login; emits signedIn() on success. Never
    // raises: false leaves the reason in last_auth_error.
    QCoro::Task<bool> signIn(QString email, QString password);
    // Counts the login in the backend and in the employee's record. Never raises.
    QCoro::Task<void> recordSuccessfulLogin();
    // Waits up to signOutWriteWait for the queued writes, signs out of the backend, then drops
    // any write still waiting (logged), empties the store, notifies and emits signedOut(). A
    // backend failure raises and leaves the store as it was.
    QCoro::Task<void> signOut();

    // Back to signed out, keeping last_auth_error (AppStore::clearLocal).
    void clear();

Q_SIGNALS:
    // A sign-in succeeded and the workspace is loaded.
    void signedIn();
    // The user signed out and the store is empty.
    void signedOut();

private:
    AppStore &m_store;
};

} // namespace ledgora
