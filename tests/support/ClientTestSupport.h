#pragma once

#include "core/backend/BackendClient.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonDocument>

#include <optional>

// QCoro::waitFor never returns when the awaited task throws, so every task is run through a
// wrapper that turns the error into a value.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::optional<ledgora::BackendError> error;
};

template<typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome<T>> {
        Outcome<T> outcome;
        try {
            outcome.value = co_await std::move(inner);
        } catch (const ledgora::BackendError &error) {
            outcome.error = error;
        }
        co_return outcome;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

struct Done
{};

inline Outcome<Done> run(QCoro::Task<void> task)
{
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<Outcome<Done>> {
        Outcome<Done> outcome;
        try {
            co_await std::move(inner);
            outcome.value = Done{};
        } catch (const ledgora::BackendError &error) {
            outcome.error = error;
        }
        co_return outcome;
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

inline const QString testKey = QStringLiteral("sb_publishable_ACJWlzQHlZjBrEguHvfOxg_3BJgxAaH");

// A token response as the auth service sends it.
inline QByteArray
sessionBody(const QString &accessToken,
            const QString &refreshToken,
            qint64 expiresIn = 3600,
            const QString &userId = QStringLiteral("6f1c2a10-0000-4000-8000-000000000001"))
{
    QJsonObject user{
        {QStringLiteral("id"), userId},
        {QStringLiteral("email"), QStringLiteral("owner@example.com")},
        {QStringLiteral("identities"),
         QJsonArray{QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")}}}}};
    QJsonObject session{{QStringLiteral("access_token"), accessToken},
                        {QStringLiteral("token_type"), QStringLiteral("bearer")},
                        {QStringLiteral("expires_in"), static_cast<double>(expiresIn)},
                        {QStringLiteral("expires_at"),
                         static_cast<double>(QDateTime::currentSecsSinceEpoch() + expiresIn)},
                        {QStringLiteral("refresh_token"), refreshToken},
                        {QStringLiteral("user"), user}};
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

// The stored form of a session that expires in the given number of seconds.
inline QByteArray
storedSession(const QString &accessToken, const QString &refreshToken, qint64 expiresIn)
{
    ledgora::AuthSession session;
    session.accessToken = accessToken;
    session.refreshToken = refreshToken;
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + expiresIn;
    session.user =
        QJsonObject{{QStringLiteral("id"), QStringLiteral("6f1c2a10-0000-4000-8000-000000000001")},
                    {QStringLiteral("email"), QStringLiteral("owner@example.com")}};
    return session.toJson();
}

// A client on the given server whose storage already holds a session (or nothing).
inline std::unique_ptr<ledgora::BackendClient>
makeClient(const QUrl &url,
           std::optional<QByteArray> stored = {},
           ledgora::MemorySessionStorage **storageOut = nullptr)
{
    auto storage = std::make_unique<ledgora::MemorySessionStorage>();
    if (stored)
        storage->save(*stored);
    if (storageOut)
        *storageOut = storage.get();
    auto client = std::make_unique<ledgora::BackendClient>(url, testKey, std::move(storage));
    client->setRequestTimeout(std::chrono::seconds(10));
    run(client->initialize());
    return client;
}
