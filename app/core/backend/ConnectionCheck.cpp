/*
 * Sends one request with the configured key and turns the outcome into advice for the user, or an
 * empty text when all is well. Failures are sorted from the outside in: no HTTP answer at all,
 * then a refused key, then an answer that is not the expected settings object.
 */
#include "core/backend/ConnectionCheck.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace ledgora {

// The configuration is taken by value and so lives in the coroutine across the wait. The network
// manager is a reference and must outlive the task.
QCoro::Task<QString> checkBackendConnection(QNetworkAccessManager &network, BackendConfig config,
                                            std::chrono::milliseconds timeout)
{
    QUrl url = config.url;
    url.setPath(QStringLiteral("/auth/v1/settings"));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", config.publishableKey.toUtf8());
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // A redirect is not followed: its 3xx status ends in the "not as a shop server" text, and the
    // key is not sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await qCoro(reply.get()).waitForFinished();

    const QString address = config.url.toString();
    // Without an HTTP answer the attribute is unset and converts to 0, so the transport error
    // decides the text.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        // An expired transfer timeout aborts the request, which can show up as a cancelled
        // operation.
        if (reply->error() == QNetworkReply::OperationCanceledError
            || reply->error() == QNetworkReply::TimeoutError)
            co_return QStringLiteral("No answer from %1 within %2 seconds. Check the address and "
                                     "that the shop server is running.")
                .arg(address)
                .arg(timeout.count() / 1000);
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            co_return QStringLiteral("The server at %1 did not show a valid certificate.").arg(address);
        co_return QStringLiteral("Nothing answers at %1. Check the address and that the shop server "
                                 "is running.")
            .arg(address);
    }
    if (status == 401 || status == 403)
        co_return QStringLiteral("The server at %1 does not accept this key. Copy the key again "
                                 "(on the shop server's PC: ledgora-backend access).")
            .arg(address);
    // A body that is not JSON gives a null document, so a web page sent with status 200 fails the
    // isObject() test below.
    const QJsonDocument body = QJsonDocument::fromJson(reply->readAll());
    if (status != 200 || !body.isObject() || !body.object().contains(QStringLiteral("external")))
        co_return QStringLiteral("%1 answered, but not as a shop server (HTTP %2). Check the address.")
            .arg(address)
            .arg(status);
    co_return QString();
}

} // namespace ledgora
