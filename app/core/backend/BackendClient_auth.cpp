#include "core/backend/BackendClient.h"

#include "core/backend/BackendClient_p.h"
#include "core/backend/Responses.h"

#include <QUrlQuery>

namespace ledgora {

using namespace backend_detail;

namespace {

QString otpTypeName(OtpType type)
{
    switch (type) {
    case OtpType::Email:
        return QStringLiteral("email");
    case OtpType::Signup:
        return QStringLiteral("signup");
    case OtpType::Recovery:
        return QStringLiteral("recovery");
    }
    return QStringLiteral("email");
}

} // namespace

// --- auth ---

QCoro::Task<SignUpResult> BackendClient::signUp(QString email, QString password, QJsonObject data)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("data"), data);
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject());
    body.insert(QStringLiteral("code_challenge"), QJsonValue::Null);
    body.insert(QStringLiteral("code_challenge_method"), QJsonValue::Null);
    const QJsonValue value = co_await authCall("POST", QStringLiteral("signup"), {}, body, false);
    const QJsonObject object = value.toObject();

    SignUpResult result;
    // With confirmation off the answer is a session; with it on, the bare user.
    if (object.contains(QStringLiteral("access_token"))) {
        result.session = AuthSession::fromJson(object);
        if (object.value(QStringLiteral("user")).isObject())
            result.user = object.value(QStringLiteral("user")).toObject();
    } else if (object.contains(QStringLiteral("id"))) {
        result.user = object;
    } else {
        throw formatError(QByteArrayLiteral("sign-up response without a user"));
    }
    if (result.user)
        result.identities = result.user->value(QStringLiteral("identities")).toArray();
    if (result.session)
        setSession(*result.session);
    co_return result;
}

QCoro::Task<AuthSession> BackendClient::signInWithPassword(QString email, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
    const QJsonValue value = co_await authCall("POST", QStringLiteral("token"), query, body, false);
    std::optional<AuthSession> session = AuthSession::fromJson(value.toObject());
    if (!session || session->userId().isEmpty())
        throw formatError(QByteArrayLiteral("sign-in response without a session and user"));
    setSession(*session);
    co_return *session;
}

QCoro::Task<std::optional<AuthSession>>
BackendClient::verifyOtp(QString email, QString token, OtpType type)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("token"), token);
    body.insert(QStringLiteral("type"), otpTypeName(type));
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject());
    const QJsonValue value = co_await authCall("POST", QStringLiteral("verify"), {}, body, false);
    std::optional<AuthSession> session = AuthSession::fromJson(value.toObject());
    if (session)
        setSession(*session);
    co_return session;
}

QCoro::Task<void> BackendClient::resendSignupCode(QString email)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("type"), QStringLiteral("signup"));
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject());
    body.insert(QStringLiteral("code_challenge"), QJsonValue::Null);
    body.insert(QStringLiteral("code_challenge_method"), QJsonValue::Null);
    co_await authCall("POST", QStringLiteral("resend"), {}, body, false);
}

QCoro::Task<void> BackendClient::resetPasswordForEmail(QString email)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject());
    body.insert(QStringLiteral("code_challenge"), QJsonValue::Null);
    body.insert(QStringLiteral("code_challenge_method"), QJsonValue::Null);
    co_await authCall("POST", QStringLiteral("recover"), {}, body, false);
}

QCoro::Task<QJsonObject> BackendClient::updatePassword(QString newPassword,
                                                       std::optional<QString> currentPassword)
{
    QJsonObject body;
    body.insert(QStringLiteral("password"), newPassword);
    if (currentPassword)
        body.insert(QStringLiteral("current_password"), *currentPassword);
    body.insert(QStringLiteral("code_challenge"), QJsonValue::Null);
    body.insert(QStringLiteral("code_challenge_method"), QJsonValue::Null);
    const QJsonValue value = co_await authCall("PUT", QStringLiteral("user"), {}, body, true);
    const QJsonObject user = value.toObject();
    if (m_session && !user.isEmpty()) {
        AuthSession updated = *m_session;
        updated.user = user;
        setSession(std::move(updated));
    }
    co_return user;
}

QCoro::Task<QJsonObject> BackendClient::getUser()
{
    const QJsonValue value = co_await authCall("GET", QStringLiteral("user"), {}, {}, true);
    if (!value.isObject())
        throw formatError(QByteArrayLiteral("user response is not an object"));
    co_return value.toObject();
}

QCoro::Task<void> BackendClient::signOut()
{
    if (!m_session)
        co_return;
    // The local session goes first, whatever the server says afterwards.
    const AuthSession ending = *m_session;
    removeSession();

    QByteArray accessToken = ending.accessToken.toUtf8();
    std::optional<BackendError> failure;
    if (d->autoRefresh && ending.expiresAt - nowSeconds() <= expiryMarginSeconds) {
        // An expired access token cannot end its session on the server; trade the refresh token
        // for a fresh one first (never stored), so the old sign-in really ends.
        try {
            const AuthSession fresh = co_await requestRefresh(ending.refreshToken);
            accessToken = fresh.accessToken.toUtf8();
        } catch (const BackendError &error) {
            failure = error;
        }
        if (failure) {
            // A refused refresh token means the server has ended the session already.
            if (failure->kind() == BackendError::Kind::Auth && failure->status() >= 400
                && failure->status() < 500)
                co_return;
            throw *failure;
        }
    }

    Request request;
    request.service = Service::Auth;
    request.method = "POST";
    request.path = QStringLiteral("auth/v1/logout");
    request.query.addQueryItem(QStringLiteral("scope"), QStringLiteral("local"));
    request.hasBody = true;
    request.headers = {{"apikey", d->key.toUtf8()},
                       {"Authorization", "Bearer " + accessToken},
                       {"X-Supabase-Api-Version", authApiVersion},
                       {"Content-Type", "application/json;charset=UTF-8"},
                       {"Accept", "application/json"}};
    const Response response = co_await send(std::move(request));
    if (response.status >= 200 && response.status <= 299)
        co_return;
    // Unauthorised or unknown: the server no longer knows this session, which is the goal.
    if (response.status == 401 || response.status == 403 || response.status == 404)
        co_return;
    const BackendError error = authErrorFromBody(response.status, response.body);
    if (error.code() == QLatin1String("session_not_found"))
        co_return;
    throw error;
}

} // namespace ledgora
