#pragma once

#include <QString>

#include <exception>

namespace ledgora {

inline const QString defaultErrorFallback = QStringLiteral("Something went wrong. Please try again.");

// The text form of an error: for backend errors their kind, message, code and details; for any
// other error its message.
QString errorText(const std::exception &error);

// One fixed, user-facing sentence for an error, found by the known words in its text form;
// `fallback` when none is found. Never fails.
QString userFriendlyError(const std::exception &error,
                          const QString &fallback = defaultErrorFallback);
QString userFriendlyError(const QString &errorText, const QString &fallback = defaultErrorFallback);

} // namespace ledgora
