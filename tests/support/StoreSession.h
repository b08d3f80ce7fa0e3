#pragma once

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

#include <QString>
#include <QUrl>

#include <memory>

// One running program as the store tests see it: a client of its own (session kept in memory) and
// a store on it.
struct StoreSession
{
    StoreSession(const QUrl &url, const QString &key)
        : client(url, key, std::make_unique<ledgora::MemorySessionStorage>())
        , store(client)
    {
    }
    ledgora::BackendClient client;
    ledgora::AppStore store;
};
