#include "core/backend/BackendClient.h"

#include "core/backend/BackendClient_p.h"
#include "core/backend/DebugLog.h"
#include "core/backend/Responses.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroSignal>

namespace ledgora {

using namespace backend_detail;

// --- session ---

QByteArray AuthSession::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("access_token"), accessToken);
    object.insert(QStringLiteral("refresh_token"), refreshToken);
    object.insert(QStringLiteral("token_type"), QStringLiteral("bearer"));
    object.insert(QStringLiteral("expires_at"), static_cast<double>(expiresAt));
    object.insert(QStringLiteral("user"), user);
    return compactJson(object);
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object)
{
    AuthSession session;
    session.accessToken = object.value(QStringLiteral("access_token")).toString();
    session.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return std::nullopt;
    const qint64 expiresAt =
        static_cast<qint64>(object.value(QStringLiteral("expires_at")).toDouble());
    const qint64 expiresIn =
        static_cast<qint64>(object.value(QStringLiteral("expires_in")).toDouble());
    if (expiresAt > 0)
        session.expiresAt = expiresAt;
    else if (expiresIn > 0)
        session.expiresAt = nowSeconds() + expiresIn;
    else
        return std::nullopt;
    session.user = object.value(QStringLiteral("user")).toObject();
    return session;
}

// --- construction ---

BackendClient::BackendClient(QUrl baseUrl,
                             QString publishableKey,
                             std::unique_ptr<SessionStorage> storage,
                             QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->baseUrl =
        baseUrl.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (d->baseUrl.path() == QLatin1String("/"))
        d->baseUrl.setPath(QString());
    d->key = std::move(publishableKey);
    d->storage = storage ? std::move(storage) : std::make_unique<MemorySessionStorage>();
    d->network = new QNetworkAccessManager(this);
    registerSecretForRedaction(d->key);
}

BackendClient::~BackendClient() = default;

void BackendClient::setRequestTimeout(std::chrono::milliseconds timeout)
{
    d->timeout = timeout;
}

std::chrono::milliseconds BackendClient::requestTimeout() const
{
    return d->timeout;
}

void BackendClient::setAutoRefreshEnabled(bool enabled)
{
    d->autoRefresh = enabled;
}

bool BackendClient::autoRefreshEnabled() const
{
    return d->autoRefresh;
}

const QUrl &BackendClient::baseUrl() const
{
    return d->baseUrl;
}

std::unique_ptr<BackendClient> BackendClient::makeSignUpClient() const
{
    auto client = std::make_unique<BackendClient>(
        d->baseUrl, d->key, std::make_unique<MemorySessionStorage>());
    client->setAutoRefreshEnabled(false);
    client->setRequestTimeout(d->timeout);
    return client;
}

QCoro::Task<void> BackendClient::initialize()
{
    const std::optional<QByteArray> stored = d->storage->load();
    if (!stored)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    std::optional<AuthSession> session =
        document.isObject() ? AuthSession::fromJson(document.object()) : std::nullopt;
    if (!session) {
        // Unreadable leftovers are dropped rather than kept forever.
        d->storage->clear();
        co_return;
    }
    ++d->sessionGeneration;
    m_session = std::move(*session);
    Q_EMIT sessionChanged();
}

std::optional<QJsonObject> BackendClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

void BackendClient::setSession(AuthSession session)
{
    ++d->sessionGeneration;
    m_session = std::move(session);
    d->storage->save(m_session->toJson());
    Q_EMIT sessionChanged();
}

void BackendClient::removeSession()
{
    ++d->sessionGeneration;
    const bool had = m_session.has_value();
    m_session.reset();
    d->storage->clear();
    if (had)
        Q_EMIT sessionChanged();
}

// --- transport ---

QCoro::Task<BackendClient::Response> BackendClient::send(Request request)
{
    QUrl url = d->baseUrl;
    url.setPath(url.path() + QLatin1Char('/') + request.path);
    if (!request.query.isEmpty())
        url.setQuery(request.query);

    QNetworkRequest networkRequest(url);
    // The access token must never follow a redirect to another host.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    QNetworkReply *raw = nullptr;
    if (request.method == "GET")
        raw = d->network->get(networkRequest);
    else if (request.method == "DELETE" && !request.hasBody)
        raw = d->network->deleteResource(networkRequest);
    else
        raw = d->network->sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    timer.start(d->timeout);
    co_await reply.get();
    timer.stop();

    if (timedOut)
        throw timeoutError(d->timeout);
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || !status.isValid())
        throw transportError(error, url.host(), reply->errorString());

    Response response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.contentType = reply->rawHeader("Content-Type");
    co_return response;
}

QCoro::Task<QJsonValue> BackendClient::authCall(QByteArray method,
                                                QString path,
                                                QUrlQuery query,
                                                std::optional<QJsonObject> body,
                                                bool userScoped)
{
    QByteArray bearer = d->key.toUtf8();
    if (userScoped) {
        co_await ensureFreshSession();
        if (!m_session)
            throw sessionMissingError();
        bearer = m_session->accessToken.toUtf8();
    }

    Request request;
    request.service = Service::Auth;
    request.method = method;
    request.path = QStringLiteral("auth/v1/") + path;
    request.query = query;
    request.headers = {{"apikey", d->key.toUtf8()},
                       {"Authorization", "Bearer " + bearer},
                       {"X-Supabase-Api-Version", authApiVersion},
                       {"Accept", "application/json"}};
    if (method != "GET") {
        request.headers.append(makeHeader("Content-Type", "application/json;charset=UTF-8"));
        request.hasBody = true;
        request.body = body ? compactJson(*body) : QByteArray();
    }

    const Response response = co_await send(std::move(request));
    if (response.status < 200 || response.status > 299)
        throw authErrorFromBody(response.status, response.body);
    if (response.body.trimmed().isEmpty())
        co_return QJsonValue();
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value)
        throw formatError(response.body);
    co_return *value;
}

QCoro::Task<BackendClient::Response>
BackendClient::restCall(QByteArray method,
                        QString path,
                        QUrlQuery query,
                        QByteArray body,
                        QList<QPair<QByteArray, QByteArray>> headers)
{
    bool retried = false;
    for (;;) {
        co_await ensureFreshSession();

        Request request;
        request.service = Service::Rest;
        request.method = method;
        request.path = QStringLiteral("rest/v1/") + path;
        request.query = query;
        request.headers = {
            {"apikey", d->key.toUtf8()},
            {"Authorization", "Bearer " + (m_session ? m_session->accessToken : d->key).toUtf8()}};
        if (method == "GET" || method == "HEAD") {
            request.headers.append(makeHeader("Accept-Profile", schema));
        } else {
            request.headers.append(makeHeader("Content-Profile", schema));
            request.headers.append(makeHeader("Content-Type", "application/json"));
            request.hasBody = true;
            request.body = body;
        }
        bool hasAccept = false;
        for (const auto &header : std::as_const(headers)) {
            hasAccept = hasAccept || header.first.compare("Accept", Qt::CaseInsensitive) == 0;
            request.headers.append(header);
        }
        if (!hasAccept)
            request.headers.append(makeHeader("Accept", "application/json"));

        const Response response = co_await send(std::move(request));
        if (response.status >= 200 && response.status <= 299)
            co_return response;

        BackendError error = postgrestErrorFromBody(response.status, response.body);
        // A token the database calls expired (clock skew, a machine that slept) gets one refresh
        // and one retry.
        const bool expired =
            response.status == 401
            && (error.code() == QLatin1String("PGRST303")
                || error.message().contains(QLatin1String("JWT expired"), Qt::CaseInsensitive));
        if (!expired || retried || !m_session || !d->autoRefresh)
            throw error;
        retried = true;
        co_await refreshSession();
    }
}

// --- token refresh ---

QCoro::Task<void> BackendClient::ensureFreshSession()
{
    if (!d->autoRefresh || !m_session)
        co_return;
    if (m_session->expiresAt - nowSeconds() > expiryMarginSeconds && !d->refreshing)
        co_return;
    co_await refreshSession();
}

QCoro::Task<AuthSession> BackendClient::requestRefresh(QString refreshToken)
{
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    const QJsonValue value = co_await authCall("POST", QStringLiteral("token"), query, body, false);
    std::optional<AuthSession> session = AuthSession::fromJson(value.toObject());
    if (!session)
        throw formatError(QByteArrayLiteral("token response without a session"));
    co_return *session;
}

QCoro::Task<void> BackendClient::refreshSession()
{
    if (d->refreshing) {
        co_await qCoro(&d->gate, &RefreshGate::settled);
        if (d->refreshError)
            throw *d->refreshError;
        co_return;
    }
    if (!m_session)
        co_return;

    d->refreshing = true;
    d->refreshError.reset();
    const quint64 generation = d->sessionGeneration;
    std::optional<AuthSession> refreshed;
    try {
        refreshed = co_await requestRefresh(m_session->refreshToken);
    } catch (const BackendError &error) {
        d->refreshError = error;
    }

    if (generation == d->sessionGeneration) {
        if (refreshed) {
            setSession(std::move(*refreshed));
        } else if (d->refreshError->kind() == BackendError::Kind::Auth
                   && d->refreshError->status() >= 400 && d->refreshError->status() < 500) {
            // The service refused the refresh token: this session is over. A network failure
            // keeps it, so the next call can try again.
            removeSession();
        }
    }
    d->refreshing = false;
    Q_EMIT d->gate.settled();
    if (d->refreshError)
        throw *d->refreshError;
}

// --- procedures and functions ---

QCoro::Task<QJsonValue> BackendClient::rpc(QString name, QJsonObject params)
{
    checkName(name, BackendError::Kind::Database);
    const Response response =
        co_await restCall("POST", QStringLiteral("rpc/") + name, {}, compactJson(params), {});
    // A procedure returning void answers 204 without a body.
    if (response.body.trimmed().isEmpty())
        co_return QJsonValue(QJsonValue::Null);
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value)
        throw formatError(response.body);
    co_return *value;
}

QCoro::Task<FunctionResponse> BackendClient::invokeFunction(QString name, QJsonObject body)
{
    checkName(name, BackendError::Kind::Function);
    co_await ensureFreshSession();

    Request request;
    request.service = Service::Functions;
    request.method = "POST";
    request.path = QStringLiteral("functions/v1/") + name;
    request.hasBody = true;
    request.body = compactJson(body);
    request.headers = {{"apikey", d->key.toUtf8()},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
    // Publishable keys are not tokens: functions would refuse one as a bearer. Only a legacy JWT
    // key is sent as the bearer when nobody is signed in.
    if (m_session)
        request.headers.append(
            makeHeader("Authorization", "Bearer " + m_session->accessToken.toUtf8()));
    else if (!d->key.startsWith(QLatin1String("sb_")))
        request.headers.append(makeHeader("Authorization", "Bearer " + d->key.toUtf8()));

    const Response response = co_await send(std::move(request));
    if (response.status < 200 || response.status > 299)
        throw functionErrorFromBody(response.status, response.body);

    FunctionResponse result;
    result.status = response.status;
    if (response.body.trimmed().isEmpty()) {
        result.body = QJsonValue(QJsonValue::Null);
    } else if (response.contentType.toLower().contains("json")) {
        const std::optional<QJsonValue> value = parseJsonValue(response.body);
        if (!value)
            throw formatError(response.body);
        result.body = *value;
    } else {
        result.body = QString::fromUtf8(response.body);
    }
    co_return result;
}

} // namespace ledgora
