#pragma once

#include <QString>

#include <exception>

namespace ledgora {

// The one error type of every backend failure. Its text form names the kind and carries the
// server's message, code and details, so that error translation can look for known words in it.
class BackendError : public std::exception
{
public:
    enum class Kind {
        Auth,     // the auth service refused (AuthException)
        Database, // the REST service refused (PostgrestException)
        // A server function answered outside 2xx (FunctionException): status() is its status,
        // message() its body's "error" member as text (empty when there is none), details() the
        // raw body.
        Function,
        Network, // the request could not be completed (ClientException: connection refused, ...)
        Timeout, // no answer within the time limit (TimeoutException)
        Format,  // the body could not be read (FormatException)
        Session, // no session where one is needed (AuthSessionMissingException)
    };

    BackendError(Kind kind,
                 QString message,
                 QString code = {},
                 QString details = {},
                 QString hint = {},
                 int status = 0);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    int status() const { return m_status; }

    // e.g. "AuthException(message: Invalid login credentials, statusCode: 400, code: invalid_credentials)"
    QString toString() const;
    const char *what() const noexcept override;

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_message;
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_status;
    QByteArray m_what;
};

} // namespace ledgora
