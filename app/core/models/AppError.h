#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace ledgora {

// An error of the program's own (not of the backend) that carries a sentence for the user,
// e.g. "Employee membership is inactive or missing.".
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The backend no longer lets the signed-in user into a business: no business, or the membership
// is inactive or gone. What the till kept of that business for the user goes too.
class AccessEndedError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace ledgora
