/*
 * Turns the parts of a failed backend call into one exception whose text is ready before it is
 * thrown. The constructor stores the parts and formats them through toString(), which picks a
 * layout by kind and takes the leading name from kindName(). what() then hands out the stored
 * bytes without formatting again.
 */
#include "core/backend/BackendError.h"

namespace ledgora {

BackendError::BackendError(
    Kind kind, QString message, QString code, QString details, QString hint, int status)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_hint(std::move(hint))
    , m_status(status)
{
    // Runs in the body because toString() reads the members set above. The bytes are kept in a
    // member so that the pointer from what() stays valid as long as the exception does.
    m_what = toString().toUtf8();
}

QString BackendError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Auth:
        return QStringLiteral("AuthException");
    case Kind::Database:
        return QStringLiteral("PostgrestException");
    case Kind::Function:
        return QStringLiteral("FunctionException");
    case Kind::Network:
        return QStringLiteral("ClientException");
    case Kind::Timeout:
        return QStringLiteral("TimeoutException");
    case Kind::Format:
        return QStringLiteral("FormatException");
    case Kind::Session:
        return QStringLiteral("AuthSessionMissingException");
    }
    return QStringLiteral("BackendException");
}

static QString orNull(const QString &text)
{
    // A part left at its default is a null QString and prints as "null"; an empty but non-null
    // text stays empty.
    return text.isNull() ? QStringLiteral("null") : text;
}

// The text form is what error translation searches, so it carries every word the server sent.
QString BackendError::toString() const
{
    const QString name = kindName(m_kind);
    // Each layout fills its places in one multi-argument arg() call, so a "%1" inside a server
    // message is not replaced in turn.
    switch (m_kind) {
    case Kind::Auth:
        return QStringLiteral("%1(message: %2, statusCode: %3, code: %4)")
            .arg(name,
                 m_message,
                 m_status > 0 ? QString::number(m_status) : QStringLiteral("null"),
                 orNull(m_code));
    case Kind::Database:
        return QStringLiteral("%1(message: %2, code: %3, details: %4, hint: %5)")
            .arg(name, m_message, orNull(m_code), orNull(m_details), orNull(m_hint));
    case Kind::Function:
        return QStringLiteral("%1(status: %2, message: %3, details: %4)")
            .arg(name, QString::number(m_status), m_message, orNull(m_details));
    case Kind::Network:
    case Kind::Timeout:
    case Kind::Format:
    case Kind::Session:
        if (m_details.isEmpty())
            return QStringLiteral("%1(message: %2)").arg(name, m_message);
        return QStringLiteral("%1(message: %2, details: %3)").arg(name, m_message, m_details);
    }
    return name;
}

const char *BackendError::what() const noexcept
{
    return m_what.constData();
}

} // namespace ledgora
