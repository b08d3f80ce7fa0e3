#pragma once

// Shared by the client's source files only: its private state and small helpers.
#include "core/backend/BackendClient.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>

namespace ledgora::backend_detail {

using namespace std::chrono_literals;
using Header = QPair<QByteArray, QByteArray>;

inline Header makeHeader(const QByteArray &name, const QByteArray &value)
{
    return Header(name, value);
}

// A session this close to its expiry is refreshed before the next call, so that no request
// goes out with a token that runs out on the way.
constexpr qint64 expiryMarginSeconds = 90;

inline const QByteArray authApiVersion = QByteArrayLiteral("2024-01-01");
inline const QByteArray schema = QByteArrayLiteral("public");

inline qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

inline QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray compactJson(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Table, procedure and function names go into the path; they come from code, but a name that
// could change the path is refused rather than sent.
inline void checkName(const QString &name, BackendError::Kind kind)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
    if (!valid.match(name).hasMatch())
        throw BackendError(kind, QStringLiteral("Invalid name \"%1\"").arg(name));
}

inline QString encodeParam(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Several callers can find the token about to expire at once; only one refresh may run (the
// service revokes a refresh token once used), the others wait for its outcome.
class RefreshGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

} // namespace ledgora::backend_detail

namespace ledgora {

struct BackendClient::Private
{
    QUrl baseUrl;
    QString key;
    std::unique_ptr<SessionStorage> storage;
    QNetworkAccessManager *network = nullptr;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    bool autoRefresh = true;

    backend_detail::RefreshGate gate;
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

} // namespace ledgora
