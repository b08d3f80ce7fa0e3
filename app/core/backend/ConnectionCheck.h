#pragma once

#include "core/backend/Config.h"

#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace ledgora {

// Asks the server at config.url, with its key, for its sign-in settings: the call every app makes
// first, answered only by a backend of ours that accepts the key. Resolves to an empty text when
// it answered so, else to a text for the user saying what to fix (never the key).
QCoro::Task<QString> checkBackendConnection(QNetworkAccessManager &network, BackendConfig config,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace ledgora
