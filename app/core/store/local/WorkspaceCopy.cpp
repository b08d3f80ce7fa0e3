/*
 * Turns a workspace snapshot into one self-checking byte record and back, and keeps that record as
 * a single row in an SQLite table. encode() streams the snapshot through the put() overloads and
 * sets a magic, a format number and a checksum in front; decode() checks those before the get()
 * overloads read the payload in the same order. A read error is not thrown: it stays in the
 * stream's status, which decode() looks at once the whole snapshot has been read. read(), erase()
 * and setAsideIfDamaged() work on the caller's open database, while writeToFile() opens a
 * connection of its own to the path.
 */
#include "core/store/local/WorkspaceCopy.h"

#include "core/backend/DebugLog.h"
#include "core/store/local/LocalDatabase.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>
#include <QDateTime>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace ledgora::workspace_copy {

namespace {

constexpr char magic[4] = {'L', 'G', 'W', 'S'};
constexpr int checksumBytes = 32;
// Pins how Qt lays out strings, dates and lists, so that a newer Qt still reads what an older one
// wrote. The record does not hold this value: changing it calls for a new `format` as well.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

QByteArray checksumOf(const char *data, qsizetype size)
{
    // A local static is initialised once even when threads arrive together. sodium_init() gives 1
    // when the library was already set up, so anything from 0 up counts as ready.
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
    QByteArray sum(checksumBytes, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(sum.data()), checksumBytes,
                       reinterpret_cast<const unsigned char *>(data), size_t(size), nullptr, 0);
    return sum;
}

// Declared first: the list templates below call them for their items.
void put(QDataStream &out, const BranchRecord &r);
void get(QDataStream &in, BranchRecord &r);
void put(QDataStream &out, const Product &r);
void get(QDataStream &in, Product &r);
void put(QDataStream &out, const PersonRecord &r);
void get(QDataStream &in, PersonRecord &r);
void put(QDataStream &out, const SaleLine &r);
void get(QDataStream &in, SaleLine &r);
void put(QDataStream &out, const SaleReturnLine &r);
void get(QDataStream &in, SaleReturnLine &r);
void put(QDataStream &out, const SaleReturnRecord &r);
void get(QDataStream &in, SaleReturnRecord &r);
void put(QDataStream &out, const SaleTransaction &r);
void get(QDataStream &in, SaleTransaction &r);
void put(QDataStream &out, const PurchaseRecord &r);
void get(QDataStream &in, PurchaseRecord &r);
void put(QDataStream &out, const ExpenseRecord &r);
void get(QDataStream &in, ExpenseRecord &r);
void put(QDataStream &out, const CreditPaymentRecord &r);
void get(QDataStream &in, CreditPaymentRecord &r);
void put(QDataStream &out, const AuditRecord &r);
void get(QDataStream &in, AuditRecord &r);
void put(QDataStream &out, const EmployeeRecord &r);
void get(QDataStream &in, EmployeeRecord &r);

// One put/get pair per record type, field by field in declaration order. A field added to a record
// is added here and `format` goes up.
template<typename T>
void put(QDataStream &out, const std::optional<T> &value)
{
    // The flag goes first and the value only when there is one, so an empty optional takes a
    // single byte and get() knows whether to read on.
    out << value.has_value();
    if (value)
        out << *value;
}
template<typename T>
void get(QDataStream &in, std::optional<T> &value)
{
    bool has = false;
    in >> has;
    if (has) {
        T held{};
        in >> held;
        value = std::move(held);
    } else {
        value.reset();
    }
}

void put(QDataStream &out, UserRole role)
{
    // The role is stored by its number. Reordering the enumerators would give old records other
    // roles, so that too needs a new `format`.
    out << qint32(role);
}
void get(QDataStream &in, UserRole &role)
{
    qint32 value = 0;
    in >> value;
    // Relies on owner being the lowest enumerator and accountant the highest; one added outside
    // that range is refused until this check is widened. The value is still assigned below, but
    // the bad status makes decode() drop the whole snapshot.
    if (value < qint32(UserRole::owner) || value > qint32(UserRole::accountant))
        in.setStatus(QDataStream::ReadCorruptData);
    role = UserRole(value);
}

template<typename T>
void putList(QDataStream &out, const QList<T> &list)
{
    out << qint64(list.size());
    for (const T &item : list)
        put(out, item);
}
template<typename T>
void getList(QDataStream &in, QList<T> &list)
{
    qint64 size = 0;
    in >> size;
    list.clear();
    // Each item takes at least one byte, so a count above the bytes left cannot be true: 1000
    // items with 200 bytes to go is corrupt. Checking before reserve() keeps a bad count from
    // asking for a huge block of memory.
    if (size < 0 || size > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    list.reserve(size);
    // Stops at the first failed read; otherwise a wrong count would go on filling the list with
    // default items.
    for (qint64 i = 0; i < size && in.status() == QDataStream::Ok; ++i) {
        T item{};
        get(in, item);
        list.append(std::move(item));
    }
}

void put(QDataStream &out, const BranchRecord &r) { out << r.id << r.name << r.address; }
void get(QDataStream &in, BranchRecord &r) { in >> r.id >> r.name >> r.address; }

void put(QDataStream &out, const Product &r)
{
    // The cast fixes the quantity at four bytes in the stream, whatever integer type the record
    // uses.
    out << r.id << r.branch_id << r.name << r.sku << r.barcode << r.cost_price << r.selling_price
        << qint32(r.quantity) << r.supplier_id << r.supplier_name;
    put(out, r.photo_url);
    put(out, r.reorder_level);
}
void get(QDataStream &in, Product &r)
{
    // Read through a qint32 to match the four bytes written; a variable of another width would
    // shift every field after it.
    qint32 quantity = 0;
    in >> r.id >> r.branch_id >> r.name >> r.sku >> r.barcode >> r.cost_price >> r.selling_price
        >> quantity >> r.supplier_id >> r.supplier_name;
    r.quantity = quantity;
    get(in, r.photo_url);
    get(in, r.reorder_level);
}

void put(QDataStream &out, const PersonRecord &r) { out << r.id << r.branch_id << r.name << r.phone; }
void get(QDataStream &in, PersonRecord &r) { in >> r.id >> r.branch_id >> r.name >> r.phone; }

void put(QDataStream &out, const SaleLine &r)
{
    out << r.product_name << qint32(r.quantity) << r.unit_price << r.unit_cost << r.id;
}
void get(QDataStream &in, SaleLine &r)
{
    qint32 quantity = 0;
    in >> r.product_name >> quantity >> r.unit_price >> r.unit_cost >> r.id;
    r.quantity = quantity;
}

void put(QDataStream &out, const SaleReturnLine &r)
{
    out << r.sale_item_id << r.product_name << qint32(r.quantity) << r.unit_price << r.unit_cost
        << r.restocked;
}
void get(QDataStream &in, SaleReturnLine &r)
{
    qint32 quantity = 0;
    in >> r.sale_item_id >> r.product_name >> quantity >> r.unit_price >> r.unit_cost >> r.restocked;
    r.quantity = quantity;
}

void put(QDataStream &out, const SaleReturnRecord &r)
{
    out << r.id << r.amount << r.debt_reduction << r.refund_amount << r.refund_method << r.reason
        << r.returned_by_name << r.created_at;
    putList(out, r.lines);
    out << r.returned_by << r.shift_id;
}
void get(QDataStream &in, SaleReturnRecord &r)
{
    in >> r.id >> r.amount >> r.debt_reduction >> r.refund_amount >> r.refund_method >> r.reason
        >> r.returned_by_name >> r.created_at;
    getList(in, r.lines);
    in >> r.returned_by >> r.shift_id;
}

void put(QDataStream &out, const SaleTransaction &r)
{
    out << r.id << r.branch_id << r.cashier_id << r.cashier_name << r.payment_method
        << r.customer_id << r.customer_name << r.customer_phone << r.credit_customer_name
        << r.credit_customer_phone << r.created_at;
    // Lists nest, each with its own count. A sale with two lines and one return writes 2, the two
    // lines, the receipt number, 1, and then the return, which holds a count and lines of its own.
    putList(out, r.lines);
    out << r.receipt_no;
    putList(out, r.returns);
    out << r.recorded_offline;
    put(out, r.cash_received);
    out << r.shift_id;
    // waiting_upload is never true in the backend's lists.
}
// waiting_upload is not in the stream, so it keeps the value a new SaleTransaction starts with.
void get(QDataStream &in, SaleTransaction &r)
{
    in >> r.id >> r.branch_id >> r.cashier_id >> r.cashier_name >> r.payment_method
        >> r.customer_id >> r.customer_name >> r.customer_phone >> r.credit_customer_name
        >> r.credit_customer_phone >> r.created_at;
    getList(in, r.lines);
    in >> r.receipt_no;
    getList(in, r.returns);
    in >> r.recorded_offline;
    get(in, r.cash_received);
    in >> r.shift_id;
}

void put(QDataStream &out, const PurchaseRecord &r)
{
    out << r.id << r.branch_id << r.product_id << r.product_name << r.supplier_name
        << qint32(r.quantity) << r.unit_cost << r.created_at;
}
void get(QDataStream &in, PurchaseRecord &r)
{
    qint32 quantity = 0;
    in >> r.id >> r.branch_id >> r.product_id >> r.product_name >> r.supplier_name >> quantity
        >> r.unit_cost >> r.created_at;
    r.quantity = quantity;
}

void put(QDataStream &out, const ExpenseRecord &r)
{
    out << r.id << r.branch_id << r.title << r.amount << r.created_at;
}
void get(QDataStream &in, ExpenseRecord &r)
{
    in >> r.id >> r.branch_id >> r.title >> r.amount >> r.created_at;
}

void put(QDataStream &out, const CreditPaymentRecord &r)
{
    out << r.sale_id << r.amount << r.payment_method << r.note << r.received_by_name << r.created_at
        << r.id;
}
void get(QDataStream &in, CreditPaymentRecord &r)
{
    in >> r.sale_id >> r.amount >> r.payment_method >> r.note >> r.received_by_name >> r.created_at
        >> r.id;
}

void put(QDataStream &out, const AuditRecord &r)
{
    out << r.id << r.branch_id << r.actor_name << r.action << r.details << r.created_at;
}
void get(QDataStream &in, AuditRecord &r)
{
    in >> r.id >> r.branch_id >> r.actor_name >> r.action >> r.details >> r.created_at;
}

void put(QDataStream &out, const EmployeeRecord &r)
{
    out << r.user_id << r.full_name << r.email << r.phone;
    put(out, r.role);
    out << r.branch_id;
    put(out, r.last_login_at);
    // The history goes through Qt's own list operator, not putList(), as there is no put() for its
    // items.
    out << qint32(r.login_count) << r.login_history;
}
void get(QDataStream &in, EmployeeRecord &r)
{
    qint32 count = 0;
    in >> r.user_id >> r.full_name >> r.email >> r.phone;
    get(in, r.role);
    in >> r.branch_id;
    get(in, r.last_login_at);
    in >> count >> r.login_history;
    r.login_count = count;
}

void put(QDataStream &out, const SessionUser &r)
{
    out << r.user_id << r.display_name;
    put(out, r.role);
    out << r.branch_id;
}
void get(QDataStream &in, SessionUser &r)
{
    in >> r.user_id >> r.display_name;
    get(in, r.role);
    in >> r.branch_id;
}

void put(QDataStream &out, const CurrencyOption &r)
{
    out << r.currency_code << r.currency_name << r.currency_symbol;
}
void get(QDataStream &in, CurrencyOption &r)
{
    in >> r.currency_code >> r.currency_name >> r.currency_symbol;
}

void put(QDataStream &out, const SyncIndex &r)
{
    out << r.watermark << r.writtenAt << r.supplierNames << r.members << r.profiles;
    // Written by hand as a count and then, for each login, the key and three fields. The order of
    // the entries does not matter, because get() inserts them by key.
    out << qint64(r.logins.size());
    for (auto it = r.logins.cbegin(); it != r.logins.cend(); ++it)
        out << it.key() << it->userId << it->at << it->atMs;
}
void get(QDataStream &in, SyncIndex &r)
{
    in >> r.watermark >> r.writtenAt >> r.supplierNames >> r.members >> r.profiles;
    qint64 logins = 0;
    in >> logins;
    // The same bound as in getList(), again ahead of the reserve().
    if (logins < 0 || logins > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    r.logins.reserve(logins);
    for (qint64 i = 0; i < logins && in.status() == QDataStream::Ok; ++i) {
        QString id;
        SyncIndex::Login login;
        in >> id >> login.userId >> login.at >> login.atMs;
        r.logins.insert(id, login);
    }
}

void put(QDataStream &out, const sync::Identity &r)
{
    out << r.businessId << r.userId << r.owner << r.memberRole << r.memberBranch;
}
void get(QDataStream &in, sync::Identity &r)
{
    in >> r.businessId >> r.userId >> r.owner >> r.memberRole >> r.memberBranch;
}

// The order of these calls is the format: the stream holds no field names. If only one side
// swapped businessName and businessType, both strings, the checksum and the status would still be
// good and the values would silently trade places.
void putSnapshot(QDataStream &out, const WorkspaceSnapshot &s)
{
    put(out, s.ownerName);
    out << s.ownerEmail << s.businessName << s.businessType << s.businessAddress;
    put(out, s.currency);
    out << s.businessId << qint32(s.autoLockMinutes);
    putList(out, s.branches);
    put(out, s.user);
    out << s.activeBranchId;
    const WorkspaceData &d = s.data;
    putList(out, d.suppliers);
    putList(out, d.customers);
    putList(out, d.products);
    putList(out, d.purchases);
    putList(out, d.expenses);
    putList(out, d.sales);
    putList(out, d.credit_payments);
    putList(out, d.employees);
    putList(out, d.audit_logs);
    put(out, s.index);
    put(out, s.identity);
}

// Does not stop at an error. QDataStream keeps the first bad status it is given, so whatever is
// read after it is thrown away with the rest in decode().
void getSnapshot(QDataStream &in, WorkspaceSnapshot &s)
{
    get(in, s.ownerName);
    in >> s.ownerEmail >> s.businessName >> s.businessType >> s.businessAddress;
    get(in, s.currency);
    qint32 lock = 0;
    in >> s.businessId >> lock;
    s.autoLockMinutes = lock;
    getList(in, s.branches);
    get(in, s.user);
    in >> s.activeBranchId;
    WorkspaceData &d = s.data;
    getList(in, d.suppliers);
    getList(in, d.customers);
    getList(in, d.products);
    getList(in, d.purchases);
    getList(in, d.expenses);
    getList(in, d.sales);
    getList(in, d.credit_payments);
    getList(in, d.employees);
    getList(in, d.audit_logs);
    get(in, s.index);
    get(in, s.identity);
}

QString newConnectionName()
{
    // Connection names are shared by the whole process, and adding one under a name in use
    // replaces the earlier connection. The counter is atomic because writes may run on different
    // threads.
    static std::atomic<int> next{0};
    return QStringLiteral("ledgora-workspace-copy-%1").arg(++next);
}

} // namespace

// The layout is 4 bytes of magic, 4 of format, 32 of checksum, then the payload, so a payload of
// 1000 bytes makes a record of 1040. The checksum covers the payload alone; decode() compares the
// magic and the format directly.
QByteArray encode(const WorkspaceSnapshot &snapshot)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        putSnapshot(out, snapshot);
    }
    QByteArray record;
    record.reserve(payload.size() + 8 + checksumBytes);
    record.append(magic, sizeof magic);
    // Big-endian gives the same bytes on every machine: format 1 is stored as 0, 0, 0, 1.
    const quint32 version = qToBigEndian(format);
    record.append(reinterpret_cast<const char *>(&version), sizeof version);
    record.append(checksumOf(payload.constData(), payload.size()));
    record.append(payload);
    return record;
}

std::optional<WorkspaceSnapshot> decode(const QByteArray &record)
{
    const qsizetype head = qsizetype(sizeof magic + sizeof(quint32) + checksumBytes);
    // The size check comes first because the fixed offsets below rely on at least 40 bytes being
    // there.
    if (record.size() < head || !record.startsWith(QByteArrayView(magic, sizeof magic)))
        return std::nullopt;
    quint32 version = 0;
    // Copied out, because the bytes inside the array need not be aligned for a quint32.
    memcpy(&version, record.constData() + sizeof magic, sizeof version);
    if (qFromBigEndian(version) != format)
        return std::nullopt;
    const QByteArrayView sum(record.constData() + sizeof magic + sizeof version, checksumBytes);
    const char *payload = record.constData() + head;
    const qsizetype size = record.size() - head;
    if (sum != QByteArrayView(checksumOf(payload, size)))
        return std::nullopt;
    // Wraps the payload without copying it, so `record` has to outlive the stream, which it does
    // within this call.
    const QByteArray data = QByteArray::fromRawData(payload, size);
    QDataStream in(data);
    in.setVersion(streamVersion);
    WorkspaceSnapshot snapshot;
    getSnapshot(in, snapshot);
    // Bytes left over mean that put() and get() disagree about the fields, even though the
    // checksum matched.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return snapshot;
}

std::optional<QByteArray> read(LocalDatabase &database)
{
    if (!database.isOpen())
        return std::nullopt;
    QSqlQuery query(database.db());
    // Asking for the format in the query leaves a record of another format unloaded. The bytes
    // come back unchecked: only decode() tells whether they are whole.
    if (!query.exec(QStringLiteral("select record from workspace_copy where id = 1 and format = %1")
                        .arg(format))
        || !query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

// Expects the workspace_copy table to exist already; without it the insert fails and the result is
// false. The row is stamped with the current `format`, so the record should come from this build's
// encode().
bool writeToFile(const QString &path, const QByteArray &record)
{
    const QString connection = newConnectionName();
    bool written = false;
    {
        // The inner block matters: the database handle and the query must be gone before
        // removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Waits up to five seconds for another connection's write to finish instead of failing at
        // once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            // This setting belongs to the connection, so it has to be made anew on each one.
            query.exec(QStringLiteral("pragma synchronous=full"));
            // The id is always 1, so the table keeps one row from here. Insert or replace is a
            // single statement: a reader sees the old record or the new one, never a mix.
            query.prepare(QStringLiteral(
                "insert into workspace_copy (id, format, saved_at, record) values (1, ?, ?, ?) "
                "on conflict (id) do update set format = excluded.format, "
                "saved_at = excluded.saved_at, record = excluded.record"));
            query.addBindValue(format);
            query.addBindValue(QDateTime::currentMSecsSinceEpoch());
            query.addBindValue(record);
            written = query.exec();
            if (!written)
                debugLog(QStringLiteral("workspace copy not saved"), query.lastError().text());
            // Ends the insert before the checkpoint runs. The checkpoint's outcome does not change
            // the result, since the row is already committed by then.
            query.finish();
            // Into the database file itself, out of the write-ahead log: the next sign-in reads the
            // record straight from the file's pages.
            if (written)
                query.exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
            db.close();
        } else {
            debugLog(QStringLiteral("workspace copy not saved"), db.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return written;
}

bool setAsideIfDamaged(LocalDatabase &database)
{
    // A sound file means that only the record was bad, so nothing is moved and the outbox stays in
    // use.
    if (!database.isOpen() || database.integrityCheck() == QStringLiteral("ok"))
        return false;
    const QString path = database.path();
    debugLog(QStringLiteral("local database damaged"),
             QStringLiteral("found when its workspace copy did not read back"));
    // Closed before the renames, since SQLite must not have its files moved while they are open,
    // and Windows would refuse to.
    database.close();
    const QString aside = path + QStringLiteral(".damaged-")
                          + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(path, aside);
    // SQLite finds the log by the database's name, so it moves along under the matching name; left
    // behind, it would lie beside the new database. The -shm file is only an index that SQLite
    // rebuilds from the log, so it can go.
    QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return true;
}

// Deleting nothing also counts as success: true means the statement ran, not that there was a
// record.
bool erase(LocalDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database.db());
    return query.exec(QStringLiteral("delete from workspace_copy"));
}

} // namespace ledgora::workspace_copy
