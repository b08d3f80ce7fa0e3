#include "core/backend/SessionStorage.h"

#include "core/backend/DebugLog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cstdio>

namespace ledgora {

namespace {

const QString keychainKey = QStringLiteral("session");

// Tests run with the standard paths in test mode; they must not touch a real user's entry.
QString keychainService()
{
    return QStandardPaths::isTestModeEnabled() ? QStringLiteral("Ledgora Business (test)")
                                               : QStringLiteral("Ledgora Business");
}

// A secret service that never answers must not hang start-up.
constexpr int keychainWaitMs = 10000;

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class FileSessionStorage : public SessionStorage
{
public:
    explicit FileSessionStorage(QString path)
        : m_path(std::move(path))
    {}

    std::optional<QByteArray> load() override
    {
        QFile file(m_path);
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) {
            debugLog(QStringLiteral("session file read"), file.errorString());
            return std::nullopt;
        }
        return file.readAll();
    }

    void save(const QByteArray &session) override
    {
        const QFileInfo info(m_path);
        if (!QDir().mkpath(info.absolutePath())) {
            debugLog(QStringLiteral("session file write"),
                     QStringLiteral("cannot create %1").arg(info.absolutePath()));
            return;
        }
        // Write a temporary file that is owner-only from the moment it exists, then move it over
        // the old one, so the session is never readable by others and never half-written.
        const QString tempPath = m_path + QStringLiteral(".tmp");
        QFile::remove(tempPath);
        QFile temp(tempPath);
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
            debugLog(QStringLiteral("session file write"), temp.errorString());
            return;
        }
        temp.setPermissions(ownerOnly);
        const bool written = temp.write(session) == session.size() && temp.flush();
        temp.close();
        if (!written) {
            debugLog(QStringLiteral("session file write"), temp.errorString());
            QFile::remove(tempPath);
            return;
        }
#ifdef Q_OS_WIN
        QFile::remove(m_path);
        const bool moved = QFile::rename(tempPath, m_path);
#else
        const bool moved = std::rename(QFile::encodeName(tempPath).constData(),
                                       QFile::encodeName(m_path).constData())
                           == 0;
#endif
        if (!moved) {
            debugLog(QStringLiteral("session file write"), QStringLiteral("cannot replace file"));
            QFile::remove(tempPath);
        }
    }

    void clear() override
    {
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral(".tmp"));
    }

private:
    QString m_path;
};

struct KeychainOutcome
{
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

// QtKeychain jobs are asynchronous; the session store's callers are not, so wait for the job in a
// local event loop, bounded in time.
template<typename JobType, typename Setup>
KeychainOutcome runKeychainJob(Setup setup)
{
    auto *job = new JobType(keychainService());
    job->setAutoDelete(true);
    job->setKey(keychainKey);
    setup(job);

    KeychainOutcome outcome;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        outcome.error = done->error();
        outcome.errorText = done->errorString();
        if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
            if (done->error() == QKeychain::NoError)
                outcome.data = static_cast<QKeychain::ReadPasswordJob *>(done)->binaryData();
        }
        loop.quit();
    });
    QTimer::singleShot(keychainWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        outcome.error = QKeychain::NoBackendAvailable;
        outcome.errorText = QStringLiteral("no answer from the secret store");
    }
    return outcome;
}

// The OS secret store first; the owner-only file when the store is missing or refuses.
class PersistentSessionStorage : public SessionStorage
{
public:
    explicit PersistentSessionStorage(QString filePath)
        : m_file(std::move(filePath))
    {}

    std::optional<QByteArray> load() override
    {
        if (m_keychainUsable) {
            const KeychainOutcome read = runKeychainJob<QKeychain::ReadPasswordJob>([](auto *) {});
            if (read.error == QKeychain::NoError)
                return read.data;
            if (read.error != QKeychain::EntryNotFound)
                giveUpKeychain(read);
        }
        return m_file.load();
    }

    void save(const QByteArray &session) override
    {
        if (m_keychainUsable) {
            const KeychainOutcome write = runKeychainJob<QKeychain::WritePasswordJob>(
                [&session](QKeychain::WritePasswordJob *job) { job->setBinaryData(session); });
            if (write.error == QKeychain::NoError) {
                m_file.clear(); // no stale copy left outside the secret store
                return;
            }
            giveUpKeychain(write);
        }
        m_file.save(session);
    }

    void clear() override
    {
        if (m_keychainUsable) {
            const KeychainOutcome removed =
                runKeychainJob<QKeychain::DeletePasswordJob>([](auto *) {});
            if (removed.error != QKeychain::NoError && removed.error != QKeychain::EntryNotFound)
                giveUpKeychain(removed);
        }
        m_file.clear();
    }

private:
    // Once the secret store has failed, the file serves for the rest of the run.
    void giveUpKeychain(const KeychainOutcome &outcome)
    {
        m_keychainUsable = false;
        debugLog(QStringLiteral("session keychain unavailable, using a private file"),
                 outcome.errorText);
    }

    FileSessionStorage m_file;
    bool m_keychainUsable = true;
};

} // namespace

QString defaultSessionFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/session.json");
}

std::unique_ptr<SessionStorage> makeFileSessionStorage(const QString &filePath)
{
    return std::make_unique<FileSessionStorage>(filePath);
}

std::unique_ptr<SessionStorage> makePersistentSessionStorage()
{
    return std::make_unique<PersistentSessionStorage>(defaultSessionFilePath());
}

} // namespace ledgora
