// Signing in and out.

#include "core/models/AppStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/Clock.h"
#include "core/models/ErrorTranslation.h"

namespace ledgora {

namespace {

bool isAuthError(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Auth || error.kind() == BackendError::Kind::Session;
}

} // namespace

QCoro::Task<bool> AppStore::signIn(QString email, QString password)
{
    last_auth_error.reset();
    try {
        // The password goes as typed: blanks in it are part of it.
        co_await m_client.signInWithPassword(email.trimmed(), password);
        co_await loadWorkspace();
        co_await recordSuccessfulLogin();
        co_return current_user.has_value();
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
    co_return false;
}

QCoro::Task<void> AppStore::recordSuccessfulLogin()
{
    const std::optional<AuthSession> session = m_client.currentSession();
    if (!session || session->userId().isEmpty())
        co_return;
    const QString userId = session->userId();

    try {
        co_await m_client.rpc(QStringLiteral("record_login"), QJsonObject());
    } catch (const std::exception &error) {
        // The sign-in still counts; only the count in the backend is behind.
        debugLog(QStringLiteral("login tracking"), errorText(error));
    } catch (...) {
        debugLog(QStringLiteral("login tracking"), QStringLiteral("unknown error"));
    }

    const QDateTime now = Clock::now();
    for (EmployeeRecord &employee : employees) {
        if (employee.user_id == userId) {
            employee.last_login_at = now;
            employee.login_count += 1;
            employee.login_history.prepend(now);
            break;
        }
    }
    notifyListeners();
}

QCoro::Task<void> AppStore::signOut()
{
    co_await m_client.signOut();
    clearLocal();
    notifyListeners();
}

} // namespace ledgora
