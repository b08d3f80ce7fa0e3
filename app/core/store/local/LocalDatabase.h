#pragma once

#include <QSqlDatabase>
#include <QString>

namespace ledgora {

// The till's own SQLite database: one file per user and business in the user's application-data
// folder, readable by the file's owner only. Written with a write-ahead log and a full sync on
// every commit, so a sale committed here survives a crash or a power cut.
//
// The schema is versioned (PRAGMA user_version) and moved forward on open. A file that cannot be
// opened or fails its integrity check is moved aside and a new one made; the old file is kept
// beside it (".damaged-<time>") so that nothing in it is thrown away unseen.
class LocalDatabase
{
public:
    // The version of the schema this program writes.
    static constexpr int schemaVersion = 5;

    LocalDatabase() = default;
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    // The folder the databases live in: LEDGORA_DATA_DIR when set (tests), else the application-
    // data folder's "tills".
    static QString folder();
    // The file of one user and business; empty when either id is not a UUID (the ids come from
    // the backend and become part of a path).
    static QString fileFor(const QString &folder, const QString &userId, const QString &businessId);

    // Opens (creating when missing) the database of the user and business. False with the reason
    // in error() when it cannot be opened even after moving a damaged file aside.
    bool open(const QString &userId, const QString &businessId);
    bool open(const QString &path);
    void close();
    bool isOpen() const;

    QSqlDatabase &db() { return m_db; }
    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

    // "ok" when SQLite finds the file sound.
    QString integrityCheck();

private:
    bool openFile(const QString &path);
    bool migrate();

    QSqlDatabase m_db;
    QString m_connection;
    QString m_path;
    QString m_error;
};

} // namespace ledgora
