#pragma once

// What the session's operations share: how an error of the auth service is recognised, and the
// sentences of a rejected e-mailed code.

#include "core/backend/BackendError.h"
#include "core/models/ErrorTranslation.h"

#include <QString>

namespace ledgora::session_detail {

inline bool isAuthError(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Auth || error.kind() == BackendError::Kind::Session;
}

inline const QString invalidCodeMessage = QStringLiteral("The verification code is invalid or expired.");

// The auth service answers a wrong or expired e-mailed code with "Token has expired or is
// invalid" (otp_expired). Translated as it stands that reads as an expired sign-in ("Your session
// has expired. Please sign in again."), which is not what happened on a code screen: such a
// refusal is told as the code's fault.
inline bool isRejectedCode(const BackendError &error)
{
    const QString code = error.code().toLower();
    return error.kind() == BackendError::Kind::Auth
           && (code == QLatin1String("otp_expired") || code == QLatin1String("otp_invalid")
               || error.message().toLower().contains(QLatin1String("token has expired or is invalid")));
}

// last_auth_error after a refused code check: the code's own sentence for a rejected code, else
// the translation of the error with the operation's fallback.
inline QString codeCheckFailure(const BackendError &error, const QString &fallback)
{
    if (isRejectedCode(error))
        return invalidCodeMessage;
    return userFriendlyError(error, fallback);
}

} // namespace ledgora::session_detail
