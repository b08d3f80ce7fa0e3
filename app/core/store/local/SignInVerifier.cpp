/*
 * Keeps a password hash in a user's local database and checks a typed password against it without
 * the backend. make() produces the hash and store() saves it through the open LocalDatabase; at
 * sign-in, find() searches the folder's files for the newest row with that email, matches() tests
 * the password, and recordTry() writes the outcome to the file found. find() and recordTry() use
 * brief connections of their own. The wait after wrong tries is only recorded and returned here,
 * so the caller has to compare wait_until with the clock.
 */
#include "core/store/local/SignInVerifier.h"

#include "core/backend/DebugLog.h"
#include "core/store/local/LocalDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <atomic>
#include <functional>

namespace ledgora::sign_in_verifier {

namespace {

// sodium_init() returns 0 the first time, 1 when already initialised and a negative number on
// failure. The static runs it once, even with several threads.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Used for both storing and searching, so capitals or blanks around the email do not prevent a
// match.
QString normalEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// A short-lived connection to one database file, for reading or counting without opening the
// user's database as the store does (no migration, no integrity check of a large file).
bool withFile(const QString &path, const std::function<void(QSqlDatabase &)> &use)
{
    // Gives each call its own connection name, since Qt replaces an existing connection when a
    // name is used again.
    static std::atomic<int> next{0};
    const QString connection = QStringLiteral("ledgora-sign-in-%1").arg(++next);
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Waits up to five seconds for a lock held by another connection before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        opened = db.open();
        if (opened) {
            use(db);
            db.close();
        }
    }
    // The QSqlDatabase handle has to be gone before this, hence the inner block; Qt otherwise
    // warns that the connection is still in use.
    QSqlDatabase::removeDatabase(connection);
    // Tells only whether the file opened, not whether the work done in it succeeded.
    return opened;
}

} // namespace

// The result carries its own salt and cost settings, so matches() needs nothing else. The salt is
// random: two hashes of one password differ and cannot be compared directly. Empty means failure.
// Hashing is slow and memory-hungry by design, so keep it off the interface thread.
QByteArray make(const QString &password)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(text, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    return QByteArray(text);
}

bool matches(const QByteArray &verifier, const QString &password)
{
    // A valid hash with its closing zero fits in crypto_pwhash_STRBYTES, so anything longer is
    // refused before libsodium sees it.
    if (!sodiumReady() || verifier.isEmpty() || verifier.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray text = verifier + '\0';
    return crypto_pwhash_str_verify(text.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

bool store(LocalDatabase &database, const QString &userId, const QString &email,
           const QByteArray &verifier)
{
    if (!database.isOpen() || verifier.isEmpty())
        return false;
    QSqlQuery query(database.db());
    // A new password sign-in replaces the user's row and resets the wrong tries and the wait.
    query.prepare(QStringLiteral(
        "insert into sign_in (user_id, email, verifier, wrong_tries, wait_until, signed_in_at) "
        "values (?, ?, ?, 0, 0, ?) on conflict (user_id) do update set email = excluded.email, "
        "verifier = excluded.verifier, wrong_tries = 0, wait_until = 0, "
        "signed_in_at = excluded.signed_in_at"));
    // find() compares this with the user part of the file name, so the case must agree.
    query.addBindValue(userId.toLower());
    query.addBindValue(normalEmail(email));
    query.addBindValue(QString::fromLatin1(verifier));
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!query.exec()) {
        debugLog(QStringLiteral("sign-in verifier not kept"), query.lastError().text());
        return false;
    }
    return true;
}

// Empties the table, whichever user the rows belong to.
bool erase(LocalDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database.db());
    return query.exec(QStringLiteral("delete from sign_in"));
}

std::optional<Held> find(const QString &folder, const QString &email)
{
    const QString wanted = normalEmail(email);
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<Held> newest;
    // Below any real timestamp, so the first matching row is taken.
    qint64 newestAt = -1;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*_*.sqlite")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString name = file.completeBaseName();
        // Splits at the first underscore: u1_b1.sqlite gives user u1 and business b1.
        const qsizetype cut = name.indexOf(QLatin1Char('_'));
        const QString userId = name.left(cut);
        const QString businessId = name.mid(cut + 1);
        // Only files named as the store names them.
        if (LocalDatabase::fileFor(folder, userId, businessId) != folder + QLatin1Char('/') + file.fileName())
            continue;
        // A file that does not open, or has no such table or row, is passed over and the search
        // goes on.
        withFile(file.absoluteFilePath(), [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("select verifier, wrong_tries, wait_until, signed_in_at "
                                         "from sign_in where user_id = ? and email = ?"));
            query.addBindValue(userId);
            query.addBindValue(wanted);
            if (!query.exec() || !query.next())
                return;
            const qint64 at = query.value(3).toLongLong();
            // On equal times the file met first stays.
            if (at <= newestAt)
                return;
            newestAt = at;
            newest = Held{file.absoluteFilePath(), userId, businessId,
                          query.value(0).toString().toLatin1(), query.value(1).toInt(),
                          query.value(2).toLongLong()};
        });
    }
    return newest;
}

void recordTry(const QString &path, bool right, qint64 nowMs)
{
    withFile(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (right) {
            query.exec(QStringLiteral("update sign_in set wrong_tries = 0, wait_until = 0"));
            return;
        }
        // SQLite evaluates the right-hand sides with the old row, so wrong_tries + 1 is the new
        // count in both places. If the limit were 3, the second wrong try would leave no wait, the
        // third would set one, and the fourth would set a fresh one, as the count falls back to 0
        // only on a right password or a new store().
        query.prepare(QStringLiteral(
            "update sign_in set wrong_tries = wrong_tries + 1, "
            "wait_until = case when wrong_tries + 1 >= ? then ? else 0 end"));
        query.addBindValue(triesBeforeWait);
        query.addBindValue(nowMs + qint64(std::chrono::milliseconds(wait).count()));
        if (!query.exec())
            debugLog(QStringLiteral("sign-in verifier"), query.lastError().text());
    });
}

} // namespace ledgora::sign_in_verifier
