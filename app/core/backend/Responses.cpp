#include "core/backend/Responses.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace ledgora {

namespace {

// Bodies that are not JSON (a proxy's HTML page) are quoted in errors, but not at any length.
constexpr int quotedBodyLimit = 300;

QString quoteBody(const QByteArray &body)
{
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() > quotedBodyLimit)
        text = text.left(quotedBodyLimit) + QStringLiteral("...");
    return text;
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QString firstString(const QJsonObject &object, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

} // namespace

std::optional<QJsonValue> parseJsonValue(const QByteArray &body)
{
    // Wrapping in an array lets the document parser take bare scalars too.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + body + QByteArrayLiteral("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()
        || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

QCoro::Task<std::optional<QJsonValue>> parseJsonValueAside(QByteArray body)
{
    // Small answers are parsed at once: a thread hop costs more than they do.
    constexpr qsizetype asideFrom = 64 * 1024;
    if (body.size() < asideFrom)
        co_return parseJsonValue(body);
    auto promise = std::make_shared<QPromise<std::optional<QJsonValue>>>();
    QFuture<std::optional<QJsonValue>> parsed = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        promise->addResult(parseJsonValue(body));
        promise->finish();
    });
    co_return co_await parsed;
}

BackendError authErrorFromBody(int status, const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = parseJsonValue(body);
    const QJsonObject object = parsed ? parsed->toObject() : QJsonObject();

    QString message = firstString(object, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = body.trimmed().isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                           : quoteBody(body);

    // Current servers send the code as text; legacy ones put the HTTP status in "code" and the
    // name in "error_code"; OAuth-style bodies only have "error".
    QString code;
    const QJsonValue codeValue = object.value(QStringLiteral("code"));
    if (codeValue.isString())
        code = codeValue.toString();
    if (code.isEmpty())
        code = firstString(object, {"error_code", "error"});
    if (code.isEmpty() && codeValue.isDouble())
        code = valueText(codeValue);

    QString details;
    const QJsonValue weak = object.value(QStringLiteral("weak_password"));
    if (weak.isObject())
        details = valueText(weak.toObject().value(QStringLiteral("reasons")));
    return BackendError(BackendError::Kind::Auth, message, code, details, {}, status);
}

BackendError postgrestErrorFromBody(int status, const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = parseJsonValue(body);
    const QJsonObject object = parsed ? parsed->toObject() : QJsonObject();

    QString message = valueText(object.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = body.trimmed().isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                           : quoteBody(body);
    const QJsonValue code = object.value(QStringLiteral("code"));
    const QJsonValue details = object.value(QStringLiteral("details"));
    const QJsonValue hint = object.value(QStringLiteral("hint"));
    return BackendError(BackendError::Kind::Database,
                        message,
                        code.isNull() || code.isUndefined() ? QString() : valueText(code),
                        details.isNull() || details.isUndefined() ? QString() : valueText(details),
                        hint.isNull() || hint.isUndefined() ? QString() : valueText(hint),
                        status);
}

BackendError functionErrorFromBody(int status, const QByteArray &body)
{
    const std::optional<QJsonValue> parsed = parseJsonValue(body);
    QString message;
    if (parsed && parsed->isObject()) {
        const QJsonValue error = parsed->toObject().value(QStringLiteral("error"));
        if (!error.isUndefined() && !error.isNull())
            message = valueText(error);
    }
    return BackendError(
        BackendError::Kind::Function, message, {}, QString::fromUtf8(body), {}, status);
}

BackendError formatError(const QByteArray &body)
{
    return BackendError(BackendError::Kind::Format,
                        QStringLiteral("unexpected response body: %1").arg(quoteBody(body)));
}

BackendError timeoutError(std::chrono::milliseconds limit)
{
    const QString span = limit.count() % 1000 == 0
                             ? QStringLiteral("%1 s").arg(limit.count() / 1000)
                             : QStringLiteral("%1 ms").arg(limit.count());
    return BackendError(BackendError::Kind::Timeout,
                        QStringLiteral("no answer within %1 (request timeout)").arg(span));
}

BackendError sessionMissingError()
{
    return BackendError(BackendError::Kind::Session,
                        QStringLiteral("Auth session missing: not authenticated"));
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    using E = QNetworkReply::NetworkError;
    if (error == E::NoError)
        return false;
    // 1-99: network layer; 101-199: proxy. The rest (content, protocol, server errors) come with
    // an HTTP status and are read from the answer itself; a reply without a status is a
    // transport failure whatever its code.
    return static_cast<int>(error) < 200;
}

BackendError
transportError(QNetworkReply::NetworkError error, const QString &host, const QString &errorString)
{
    using E = QNetworkReply::NetworkError;
    using Kind = BackendError::Kind;
    switch (error) {
    case E::ConnectionRefusedError:
        return BackendError(
            Kind::Network, QStringLiteral("Connection refused (network error, host %1)").arg(host));
    case E::HostNotFoundError:
        return BackendError(Kind::Network,
                            QStringLiteral("Failed host lookup: '%1' (network error)").arg(host));
    case E::RemoteHostClosedError:
        return BackendError(Kind::Network,
                            QStringLiteral("Connection reset by peer (network error)"));
    case E::TimeoutError:
        return BackendError(Kind::Timeout, QStringLiteral("the connection timed out (timeout)"));
    case E::OperationCanceledError:
        return BackendError(Kind::Network, QStringLiteral("network request was cancelled"));
    case E::SslHandshakeFailedError:
        return BackendError(
            Kind::Network,
            QStringLiteral("network error: secure connection failed: %1").arg(errorString));
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return BackendError(Kind::Network, QStringLiteral("network is unreachable"));
    default:
        return BackendError(Kind::Network, QStringLiteral("network error: %1").arg(errorString));
    }
}

} // namespace ledgora
