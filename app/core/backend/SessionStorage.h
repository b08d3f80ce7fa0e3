#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ledgora {

// Where the client keeps its session between runs. The stored value is the session's JSON.
class SessionStorage
{
public:
    virtual ~SessionStorage() = default;
    virtual std::optional<QByteArray> load() = 0;
    virtual void save(const QByteArray &session) = 0;
    virtual void clear() = 0;
};

// Keeps the session in memory only: the employee sign-up client and the tests.
class MemorySessionStorage : public SessionStorage
{
public:
    std::optional<QByteArray> load() override { return m_value; }
    void save(const QByteArray &session) override { m_value = session; }
    void clear() override { m_value.reset(); }

private:
    std::optional<QByteArray> m_value;
};

// The OS secret store (QtKeychain); when it is unavailable, a file in the user's application
// data folder that only the user may read.
std::unique_ptr<SessionStorage> makePersistentSessionStorage();

// The fallback file alone, at the given path: created owner-only (0600) and replaced atomically.
std::unique_ptr<SessionStorage> makeFileSessionStorage(const QString &filePath);

// Where the fallback file lives: "session.json" in the per-user application data folder.
QString defaultSessionFilePath();

} // namespace ledgora
