#include "core/store/local/LocalDatabase.h"

#include "core/backend/DebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <atomic>

namespace ledgora {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool isUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

QString newConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("ledgora-local-%1").arg(++next);
}

// The till's shifts: opened, moved and closed here first (perhaps offline), each step sent to the
// backend by the shift uploader; *_sent says which steps the backend has confirmed.
QStringList shiftSchemaStep()
{
    return {
        QStringLiteral(
            "create table if not exists till_shifts ("
            " id text primary key,"
            " user_id text not null,"
            " business_id text not null,"
            " branch_id text not null,"
            " user_name text not null default '',"
            " opening_float real not null,"
            " opened_at text not null,"
            " closed_at text not null default '',"
            " counted_cash real not null default 0,"
            " till_expected_cash real not null default 0,"
            " note text not null default '',"
            " recorded_offline integer not null default 0,"
            " open_sent integer not null default 0,"
            " close_sent integer not null default 0,"
            " backend_expected_cash real,"
            " attention text not null default '')"),
        QStringLiteral(
            "create table if not exists till_shift_moves ("
            " seq integer primary key autoincrement,"
            " id text not null unique,"
            " shift_id text not null references till_shifts (id) on delete cascade,"
            " kind text not null check (kind in ('in', 'out')),"
            " amount real not null check (amount > 0),"
            " reason text not null,"
            " as_expense integer not null default 0,"
            " moved_at text not null,"
            " sent integer not null default 0,"
            " attention text not null default '')"),
        QStringLiteral("create index if not exists till_shifts_user on till_shifts (user_id, business_id, opened_at)"),
    };
}

// Each statement of a schema step, run in the step's transaction.
const QList<QStringList> &schemaSteps()
{
    static const QList<QStringList> steps{
        // 1: the outbox of sales.
        {QStringLiteral("create table if not exists meta (key text primary key, value text not null)"),
         QStringLiteral(
             "create table if not exists outbox_sales ("
             " seq integer primary key autoincrement,"
             " id text not null unique,"
             " user_id text not null,"
             " business_id text not null,"
             " branch_id text not null,"
             " cashier_name text not null default '',"
             " payment_method text not null,"
             " customer_id text not null default '',"
             " customer_name text not null default '',"
             " customer_phone text not null default '',"
             " sold_at text not null,"
             " recorded_offline integer not null default 0,"
             " state text not null default 'waiting',"
             " reason text not null default '',"
             " attempts integer not null default 0)"),
         QStringLiteral(
             "create table if not exists outbox_sale_lines ("
             " sale_id text not null references outbox_sales (id) on delete cascade,"
             " line_no integer not null,"
             " product_id text not null,"
             " product_name text not null,"
             " quantity integer not null check (quantity > 0),"
             " unit_price real not null,"
             " unit_cost real not null,"
             " primary key (sale_id, line_no))"),
         QStringLiteral("create index if not exists outbox_sales_state on outbox_sales (state, seq)")},
        // 2: a customer named at checkout carries an id made on the till.
        {QStringLiteral("alter table outbox_sales add column new_customer_id text not null default ''")},
        // 3: the workspace kept on the till, and the verifier of the user's password.
        {QStringLiteral("create table if not exists workspace_copy ("
                        " id integer primary key check (id = 1),"
                        " format integer not null,"
                        " saved_at integer not null,"
                        " record blob not null)"),
         QStringLiteral("create table if not exists sign_in ("
                        " user_id text primary key,"
                        " email text not null,"
                        " verifier text not null,"
                        " wrong_tries integer not null default 0,"
                        " wait_until integer not null default 0,"
                        " signed_in_at integer not null default 0)")},
        // 4: the cash handed over for a cash sale (null: paid exactly, or not cash).
        {QStringLiteral("alter table outbox_sales add column cash_received real")},
        // 5: shifts of this till and their cash moves.
        shiftSchemaStep(),
    };
    return steps;
}

// What opening checks: every table but the workspace copy. Its record is large (the whole
// workspace) and carries its own checksum, and reading it through at every sign-in would cost more
// than the sign-in; a copy that does not read back has the whole file checked then
// (workspace_copy::setAsideIfDamaged).
QString openingCheck(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select name from sqlite_master where type = 'table' "
                                   "and name not like 'sqlite_%' and name <> 'workspace_copy'")))
        return query.lastError().text();
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();
    tables << QString(); // and then the file as a whole when it has no tables yet
    for (const QString &table : std::as_const(tables)) {
        if (table.isEmpty() && tables.size() > 1)
            break;
        // The names come from the file's own schema; quoted as identifiers all the same.
        QString quoted = table;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString pragma = table.isEmpty() ? QStringLiteral("pragma integrity_check")
                                               : QStringLiteral("pragma integrity_check(\"%1\")").arg(quoted);
        if (!query.exec(pragma))
            return query.lastError().text();
        QStringList lines;
        while (query.next())
            lines << query.value(0).toString();
        if (lines != QStringList{QStringLiteral("ok")})
            return lines.join(QLatin1Char('\n'));
    }
    return QStringLiteral("ok");
}

} // namespace

LocalDatabase::~LocalDatabase()
{
    close();
}

QString LocalDatabase::folder()
{
    const QString overridden = qEnvironmentVariable("LEDGORA_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tills");
}

QString LocalDatabase::fileFor(const QString &folder, const QString &userId, const QString &businessId)
{
    if (!isUuid(userId) || !isUuid(businessId))
        return {};
    return folder + QLatin1Char('/') + userId.toLower() + QLatin1Char('_') + businessId.toLower()
           + QStringLiteral(".sqlite");
}

bool LocalDatabase::open(const QString &userId, const QString &businessId)
{
    const QString dir = folder();
    const QString path = fileFor(dir, userId, businessId);
    if (path.isEmpty()) {
        m_error = QStringLiteral("not a user and business id");
        return false;
    }
    return open(path);
}

bool LocalDatabase::open(const QString &path)
{
    close();
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("cannot make the folder ") + info.absolutePath();
        return false;
    }
    QFile::setPermissions(info.absolutePath(), ownerOnlyFolder);
    if (openFile(path))
        return true;
    // Damaged or unreadable: keep it aside and start a new one.
    debugLog(QStringLiteral("local database damaged"), m_error);
    close();
    const QString aside = path + QStringLiteral(".damaged-")
                          + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(path, aside);
    QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return openFile(path);
}

bool LocalDatabase::openFile(const QString &path)
{
    // The file is made owner-only before SQLite writes anything into it; SQLite gives its
    // write-ahead log and shared-memory files the same permissions.
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = file.errorString();
            return false;
        }
        file.close();
    }
    QFile::setPermissions(path, ownerOnlyFile);

    m_connection = newConnectionName();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return false;
    }
    m_path = path;
    QSqlQuery query(m_db);
    // The workspace copy is one large record: read through a memory map it costs a copy, not a
    // system call per page.
    for (const char *pragma : {"pragma journal_mode=wal", "pragma synchronous=full",
                               "pragma foreign_keys=on", "pragma mmap_size=536870912"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            m_error = query.lastError().text();
            return false;
        }
    }
    const QString check = openingCheck(m_db);
    if (check != QStringLiteral("ok")) {
        m_error = QStringLiteral("integrity check: ") + check;
        return false;
    }
    return migrate();
}

bool LocalDatabase::migrate()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("pragma user_version")) || !query.next()) {
        m_error = query.lastError().text();
        return false;
    }
    int version = query.value(0).toInt();
    if (version > schemaVersion) {
        m_error = QStringLiteral("the file was written by a newer version of the program");
        return false;
    }
    const QList<QStringList> &steps = schemaSteps();
    while (version < schemaVersion) {
        if (!m_db.transaction()) {
            m_error = m_db.lastError().text();
            return false;
        }
        for (const QString &statement : steps[version]) {
            if (!query.exec(statement)) {
                m_error = query.lastError().text();
                m_db.rollback();
                return false;
            }
        }
        ++version;
        if (!query.exec(QStringLiteral("pragma user_version = %1").arg(version)) || !m_db.commit()) {
            m_error = query.lastError().text();
            m_db.rollback();
            return false;
        }
    }
    return true;
}

QString LocalDatabase::integrityCheck()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("pragma integrity_check")))
        return query.lastError().text();
    QStringList lines;
    while (query.next())
        lines << query.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

void LocalDatabase::close()
{
    if (m_connection.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_path.clear();
}

bool LocalDatabase::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

} // namespace ledgora
