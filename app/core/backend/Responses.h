#pragma once

#include "core/backend/BackendError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkReply>

#include <QCoroTask>

#include <chrono>
#include <optional>

// How the client reads what comes back: JSON values and the error bodies of each service.
namespace ledgora {

// Any JSON value, a bare scalar included (a procedure may answer "42" or "\"text\"").
std::optional<QJsonValue> parseJsonValue(const QByteArray &body);
// The same, parsed on a worker thread when the body is large (a page of rows). The parsed rows
// then live in that thread's part of the heap, apart from the records the caller builds from
// them: once they are freed that part empties and goes back to the system, instead of leaving
// holes between the records that keep the pages resident.
QCoro::Task<std::optional<QJsonValue>> parseJsonValueAside(QByteArray body);

// The auth service's three error shapes: {code, message}, the legacy {code: <status>, error_code,
// msg} and the OAuth-style {error, error_description}.
BackendError authErrorFromBody(int status, const QByteArray &body);
// The database's {code, message, details, hint}.
BackendError postgrestErrorFromBody(int status, const QByteArray &body);
// A function's answer outside 2xx: the message is its "error" member when the body is a JSON
// object that has one (else empty), the details the raw body.
BackendError functionErrorFromBody(int status, const QByteArray &body);

BackendError formatError(const QByteArray &body);
BackendError timeoutError(std::chrono::milliseconds limit);
BackendError sessionMissingError();

// Errors below HTTP: no connection, lost connection, TLS, proxy.
bool isTransportError(QNetworkReply::NetworkError error);
BackendError
transportError(QNetworkReply::NetworkError error, const QString &host, const QString &errorString);

} // namespace ledgora
