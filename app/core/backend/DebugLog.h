#pragma once

#include <QString>

namespace ledgora {

// Writes one line "Ledgora <operation>: <error>" to the program's debug output. The line is
// passed through redactSecrets first, so a token, password or key inside an error never lands in
// the log.
void debugLog(const QString &operation, const QString &error);

// Removes anything that looks like a credential: bearer tokens, JWTs, refresh/access token values,
// password fields, publishable/secret keys and the key registered below.
QString redactSecrets(const QString &text);

// The configured key, so that it is removed from log lines even in a form the patterns miss.
void registerSecretForRedaction(const QString &secret);

} // namespace ledgora
