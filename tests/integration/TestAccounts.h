#pragma once

#include "TestDatabase.h"

#include "core/backend/BackendClient.h"

#include <QJsonObject>
#include <QUrl>

#include <QCoroTask>

#include <memory>

// An account signed up through the auth service as the app does it (on a client of its own), then
// confirmed in the database whether or not the stack asks for e-mail codes. Gives the user's id.
inline QString createConfirmedAccount(TestDatabase &db, const QUrl &url, const QString &key, const QString &email,
                                      const QString &password, const QJsonObject &metadata)
{
    ledgora::BackendClient signUpClient(url, key, std::make_unique<ledgora::MemorySessionStorage>());
    QCoro::waitFor(signUpClient.signUp(email, password, metadata));
    return db.value(QStringLiteral("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) "
                                   "where email = $1 returning id::text"),
                    {email});
}
