#include "core/backend/BackendClient.h"

#include "core/backend/DebugLog.h"
#include "core/backend/Responses.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroSignal>

namespace ledgora {

namespace {

using namespace std::chrono_literals;
using Header = QPair<QByteArray, QByteArray>;

Header makeHeader(const QByteArray &name, const QByteArray &value)
{
    return Header(name, value);
}

// A session this close to its expiry is refreshed before the next call, so that no request
// goes out with a token that runs out on the way.
constexpr qint64 expiryMarginSeconds = 90;

const QByteArray authApiVersion = QByteArrayLiteral("2024-01-01");
const QByteArray schema = QByteArrayLiteral("public");

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compactJson(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Table, procedure and function names go into the path; they come from code, but a name that
// could change the path is refused rather than sent.
void checkName(const QString &name, BackendError::Kind kind)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
    if (!valid.match(name).hasMatch())
        throw BackendError(kind, QStringLiteral("Invalid name \"%1\"").arg(name));
}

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

QString encodeParam(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

// Several callers can find the token about to expire at once; only one refresh may run (the
// service revokes a refresh token once used), the others wait for its outcome.
class RefreshGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

struct BackendClient::Private
{
    QUrl baseUrl;
    QString key;
    std::unique_ptr<SessionStorage> storage;
    QNetworkAccessManager *network = nullptr;
    std::chrono::milliseconds timeout = 30s;
    bool autoRefresh = true;

    RefreshGate gate;
    bool refreshing = false;
    std::optional<BackendError> refreshError;
    // Bumped on every session change, so that a refresh that finishes after a sign-out (or a new
    // sign-in) does not bring its older session back.
    quint64 sessionGeneration = 0;
};

struct BackendClient::Request
{
    Service service = Service::Rest;
    QByteArray method;
    QString path; // below the base URL, e.g. "rest/v1/products"
    QUrlQuery query;
    QByteArray body;
    bool hasBody = false;
    QList<QPair<QByteArray, QByteArray>> headers;
};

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

// --- tables ---

QCoro::Task<QJsonArray> BackendClient::select(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    const Response response = co_await restCall("GET", query.table, query.toUrlQuery(true), {}, {});
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

QCoro::Task<QJsonArray> BackendClient::selectAll(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    // A hosted project answers at most 1000 rows per request without saying so; read in pages
    // in a stable order until a page comes back short.
    Query filters = query;
    filters.orderColumn.clear();
    filters.limit.reset();
    filters.offset.reset();
    const QString base = filters.toUrlQuery(true).query(QUrl::FullyEncoded);

    QJsonArray rows;
    QSet<QString> seenIds;
    for (int offset = 0;; offset += pageSize) {
        QUrlQuery page;
        page.setQuery(base + QStringLiteral("&order=")
                      + encodeParam(QStringLiteral("created_at.asc,id.asc"))
                      + QStringLiteral("&limit=") + QString::number(pageSize)
                      + QStringLiteral("&offset=") + QString::number(offset));
        const Response response = co_await restCall("GET", query.table, page, {}, {});
        const std::optional<QJsonValue> value = parseJsonValue(response.body);
        if (!value || !value->isArray())
            throw formatError(response.body);
        const QJsonArray chunk = value->toArray();
        for (const QJsonValue &row : chunk) {
            // A row inserted between two pages can shift another one into the next page twice.
            const QString id = row.toObject().value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) {
                if (seenIds.contains(id))
                    continue;
                seenIds.insert(id);
            }
            rows.append(row);
        }
        if (chunk.size() < pageSize)
            break;
    }
    co_return rows;
}

QCoro::Task<QJsonObject> BackendClient::single(Query query)
{
    checkName(query.table, BackendError::Kind::Database);
    const QList<Header> headers{makeHeader("Accept", "application/vnd.pgrst.object+json")};
    const Response response =
        co_await restCall("GET", query.table, query.toUrlQuery(true), {}, headers);
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isObject())
        throw formatError(response.body);
    co_return value->toObject();
}

QCoro::Task<std::optional<QJsonObject>> BackendClient::maybeSingle(Query query)
{
    const QJsonArray rows = co_await select(std::move(query));
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1)
        throw BackendError(
            BackendError::Kind::Database,
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("PGRST116"),
            QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json "
                           "requires 1 row")
                .arg(rows.size()),
            {},
            406);
    co_return rows.first().toObject();
}

QCoro::Task<void> BackendClient::insert(QString table, QJsonValue rows)
{
    checkName(table, BackendError::Kind::Database);
    if (!rows.isObject() && !rows.isArray())
        throw BackendError(BackendError::Kind::Database,
                           QStringLiteral("Insert needs a row object or an array of rows"));
    QUrlQuery query;
    if (rows.isArray()) {
        // Rows with different keys are sent with the union of their columns, as the server needs.
        QStringList columns;
        for (const QJsonValue &row : rows.toArray()) {
            for (const QString &key : row.toObject().keys()) {
                if (!columns.contains(key))
                    columns.append(key);
            }
        }
        QStringList quoted;
        for (const QString &column : columns)
            quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
        query.setQuery(QStringLiteral("columns=") + encodeParam(quoted.join(QLatin1Char(','))));
    }
    const QList<Header> headers{makeHeader("Prefer", "return=minimal")};
    co_await restCall("POST", table, query, compactJson(rows), headers);
}

namespace {

// Writes take the filters only; a write without any would change or delete the whole table.
QUrlQuery writeFilters(const Query &filter, const char *verb)
{
    if (filter.eq.isEmpty() && filter.in.isEmpty())
        throw BackendError(BackendError::Kind::Database,
                           QStringLiteral("%1 requires a WHERE clause: refused to change every row "
                                          "of %2")
                               .arg(QLatin1String(verb), filter.table),
                           QStringLiteral("21000"));
    Query filters = filter;
    filters.orderColumn.clear();
    filters.limit.reset();
    filters.offset.reset();
    return filters.toUrlQuery(!filter.columns.isEmpty());
}

} // namespace

QCoro::Task<QJsonArray> BackendClient::update(Query filter, QJsonObject values)
{
    checkName(filter.table, BackendError::Kind::Database);
    const QUrlQuery query = writeFilters(filter, "UPDATE");
    const QList<Header> headers{makeHeader("Prefer", "return=representation")};
    const Response response =
        co_await restCall("PATCH", filter.table, query, compactJson(values), headers);
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
}

QCoro::Task<QJsonArray> BackendClient::remove(Query filter)
{
    checkName(filter.table, BackendError::Kind::Database);
    const QUrlQuery query = writeFilters(filter, "DELETE");
    const QList<Header> headers{makeHeader("Prefer", "return=representation")};
    const Response response = co_await restCall("DELETE", filter.table, query, {}, headers);
    if (response.body.trimmed().isEmpty())
        co_return QJsonArray();
    const std::optional<QJsonValue> value = parseJsonValue(response.body);
    if (!value || !value->isArray())
        throw formatError(response.body);
    co_return value->toArray();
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

#include "BackendClient.moc"
