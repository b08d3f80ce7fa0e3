// Owner sign-up: the account with the business in its sign-up data, and the e-mailed code that
// confirms its address.

#include "core/store/session/SessionStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/DebugLog.h"
#include "core/models/AppError.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/session/SessionStore_p.h"

#include <QJsonArray>
#include <QPointer>

#include <QCoroTimer>

namespace ledgora {

using session_detail::codeCheckFailure;
using session_detail::invalidCodeMessage;
using session_detail::isAuthError;

namespace {

QString accountExistsMessage()
{
    return QStringLiteral("An account already exists with this email. Sign in, or use Forgot password.");
}

bool isWrongPassword(const BackendError &error)
{
    const QString code = error.code().toLower();
    return error.kind() == BackendError::Kind::Auth
           && (code == QLatin1String("invalid_credentials") || code == QLatin1String("invalid_grant")
               || error.message().toLower().contains(QLatin1String("invalid login credentials")));
}

bool isAccountExists(const BackendError &error)
{
    const QString code = error.code().toLower();
    return code == QLatin1String("user_already_exists") || code == QLatin1String("email_exists")
           || error.message().toLower().contains(QLatin1String("already registered"));
}

} // namespace

QJsonObject SessionStore::ownerSignUpMetadata(const QString &fullName, const QString &businessName,
                                              const QString &businessType,
                                              const QString &businessAddress,
                                              const QString &branchName,
                                              const CurrencyOption &currency,
                                              const QString &phone)
{
    const QString branch = branchName.trimmed();
    QJsonObject metadata{
        {QStringLiteral("account_type"), QStringLiteral("owner")},
        {QStringLiteral("full_name"), fullName.trimmed()},
        {QStringLiteral("business_name"), businessName.trimmed()},
        {QStringLiteral("business_type"), businessType.trimmed()},
        {QStringLiteral("business_address"), businessAddress.trimmed()},
        {QStringLiteral("branch_name"), branch.isEmpty() ? QStringLiteral("Main Branch") : branch},
        {QStringLiteral("currency_code"), currency.currency_code},
        {QStringLiteral("currency_symbol"), currency.currency_symbol},
    };
    if (!phone.trimmed().isEmpty())
        metadata.insert(QStringLiteral("phone"), phone.trimmed());
    return metadata;
}

QCoro::Task<bool> SessionStore::createOwnerWorkspace(QString branchName, QString businessAddress,
                                                     QString businessName, QString businessType,
                                                     CurrencyOption currency, QString email,
                                                     QString fullName, QString password,
                                                     QString phone)
{
    QPointer<SessionStore> self(this);
    const QJsonObject metadata = ownerSignUpMetadata(fullName, businessName, businessType,
                                                     businessAddress, branchName, currency, phone);
    // The password goes as typed; the auth service judges the address and the password.
    std::optional<SignUpResult> answer;
    try {
        answer = co_await m_store.client().signUp(email.trimmed(), password, metadata);
    } catch (const BackendError &error) {
        // A project without e-mail confirmation refuses an address that has an account.
        if (isAccountExists(error))
            throw AccountExistsError(accountExistsMessage());
        throw;
    }
    const SignUpResult &result = *answer;
    if (!result.user)
        throw AppError(QStringLiteral("Supabase could not create the owner account."));
    // With confirmation on, the service answers an address that has a confirmed account with a
    // user whose identity list is empty, and sends nothing: there is no code to wait for.
    const QJsonValue identities = result.user->value(QStringLiteral("identities"));
    if (identities.isArray() && identities.toArray().isEmpty())
        throw AccountExistsError(accountExistsMessage());
    // No session: the address must be confirmed with the e-mailed code first.
    if (!result.session)
        co_return false;
    // Confirmed at once (a project without e-mail confirmation): the business exists already.
    // No login is recorded here; the owner's first counted login is the next sign-in.
    co_await m_store.workspace().loadWorkspace();
    if (!self)
        co_return false;
    if (current_user)
        Q_EMIT signedIn();
    co_return current_user.has_value();
}

QCoro::Task<void> SessionStore::provePassword(QString email, QString password, bool ownerSignUp)
{
    BackendClient &client = m_store.client();
    std::optional<PasswordSignIn> outcome;
    try {
        co_await client.signInWithPassword(email, password);
        outcome = PasswordSignIn::signedIn;
    } catch (const BackendError &error) {
        outcome = isWrongPassword(error) ? PasswordSignIn::wrongPassword : PasswordSignIn::failed;
        debugLog(QStringLiteral("verify signup OTP/password sign in"), errorText(error));
    } catch (const std::exception &error) {
        outcome = PasswordSignIn::failed;
        debugLog(QStringLiteral("verify signup OTP/password sign in"), errorText(error));
    }
    if (*outcome == PasswordSignIn::wrongPassword && ownerSignUp) {
        // Somebody signed the address up before its owner, with a password of their own, which a
        // new sign-up does not change. The code proved the mailbox: the password the owner just
        // chose becomes the account's, and the other one stops working.
        try {
            co_await client.updatePassword(password);
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("verify signup OTP/set password"), errorText(error));
        }
        co_return;
    }
    // An employee's held membership is taken up after a password sign-in, never after an owner's
    // sign-up: somebody who signs up as an owner does not end in another business.
    if (*outcome == PasswordSignIn::signedIn && !ownerSignUp)
        co_await takeUpHeldMembership();
}

QCoro::Task<bool> SessionStore::verifySignupCode(QString email, QString code, QString password,
                                                 bool ownerSignUp)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    BackendClient &client = m_store.client();
    try {
        const std::optional<AuthSession> session =
            co_await client.verifyOtp(email.trimmed(), code.trimmed(), OtpType::Email);
        if (!self)
            co_return false;
        if (!session && !client.hasSession()) {
            last_auth_error = QStringLiteral("Verification succeeded but no session was created.");
            co_return false;
        }
        if (!password.isEmpty()) {
            co_await provePassword(email.trimmed(), password, ownerSignUp);
            if (!self)
                co_return false;
        }

        // The business is made as the address is confirmed; a load that fails is tried again,
        // a little later, twice.
        std::optional<QString> lastError;
        for (int attempt = 1; attempt <= verifyLoadAttempts; ++attempt) {
            try {
                co_await m_store.workspace().loadWorkspace();
                if (!self)
                    co_return false;
                co_await recordSuccessfulLogin();
                if (!self)
                    co_return false;
                const bool signedInNow = current_user.has_value();
                if (signedInNow)
                    Q_EMIT signedIn();
                co_return signedInNow;
            } catch (const std::exception &error) {
                lastError = userFriendlyError(error,
                                              QStringLiteral("Could not load your business. Please try again."));
                debugLog(QStringLiteral("verify signup OTP/load"), errorText(error));
            }
            if (!self)
                co_return false;
            if (attempt < verifyLoadAttempts)
                co_await QCoro::sleepFor(verifyLoadRetryDelay);
            if (!self)
                co_return false;
        }
        last_auth_error = lastError;
        co_return false;
    } catch (const BackendError &error) {
        if (!self)
            co_return false;
        if (isAuthError(error)) {
            last_auth_error = codeCheckFailure(error, invalidCodeMessage);
            debugLog(QStringLiteral("verify signup OTP"), error.message());
        } else {
            last_auth_error = userFriendlyError(
                error, QStringLiteral("Could not verify your account right now. Please try again."));
            debugLog(QStringLiteral("verify signup OTP/load"), errorText(error));
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        last_auth_error = userFriendlyError(
            error, QStringLiteral("Could not verify your account right now. Please try again."));
        debugLog(QStringLiteral("verify signup OTP/load"), errorText(error));
    }
    co_return false;
}

QCoro::Task<void> SessionStore::resendSignupVerificationCode(QString email)
{
    QPointer<SessionStore> self(this);
    last_auth_error.reset();
    try {
        co_await m_store.client().resendSignupCode(email.trimmed());
    } catch (const BackendError &error) {
        if (self && isAuthError(error))
            last_auth_error = userFriendlyError(error);
        throw;
    }
}

} // namespace ledgora
