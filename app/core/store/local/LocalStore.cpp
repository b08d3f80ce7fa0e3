/*
 * Lets a till go on selling without the backend. recordSale() commits a sale to the open user's
 * SQLite outbox, mirrors it in m_outbox, lays it over the in-memory sales and stock, and starts
 * the uploader coroutine. The uploader sends waiting sales one at a time and marks each Sent or
 * Attention; applyOverlay() drops a sale from the outbox once the workspace holds the backend's
 * own record of it. A database must be open first, through open() or attach(). detach() raises
 * m_generation, which is how a suspended uploader learns that its database has gone. Workspace
 * copies and sign-in verifiers are made on worker threads beside this.
 */
#include "core/store/local/LocalStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/local/SignInVerifier.h"
#include "core/store/local/WorkspaceCopy.h"

#include <QCoroTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace ledgora {

namespace {

QString recordFailedOperation()
{
    return QStringLiteral("sale not recorded on this till");
}

QString uploadFailedOperation()
{
    return QStringLiteral("sale upload failed");
}

QString refusedOperation()
{
    return QStringLiteral("sale upload refused");
}

QString outboxFailedOperation()
{
    return QStringLiteral("local outbox");
}

QString refreshLogOperation()
{
    return QStringLiteral("refresh after uploaded sales failed");
}

// A failure that may pass by itself: no connection, no answer, the server busy or failing, an
// answer that could not be read, a token the auth service must renew. Anything else is the
// backend's decision about this sale and will be the same next time.
bool passes(const BackendError &error)
{
    // True keeps the sale Waiting and has it sent again after a pause; false parks it as Attention
    // until someone calls retry(). The switch has no default, so a compiler can warn when a new
    // kind is added.
    switch (error.kind()) {
    case BackendError::Kind::Network:
    case BackendError::Kind::Timeout:
    case BackendError::Kind::Format:
    case BackendError::Kind::Auth:
    case BackendError::Kind::Session:
        return true;
    case BackendError::Kind::Database:
    case BackendError::Kind::Function: {
        const int status = error.status();
        // Any one match is enough: status 400 with code 40001 is tried again, status 400 with a
        // code not listed here is a refusal. Status 0 also counts as passing.
        return status == 0 || status >= 500 || status == 401 || status == 408 || status == 429
               || error.code() == QStringLiteral("PGRST301") || error.code() == QStringLiteral("57014")
               || error.code() == QStringLiteral("40001") || error.code() == QStringLiteral("40P01")
               || error.code() == QStringLiteral("55P03");
    }
    }
    // A kind outside the enumerators above is treated as passing, so the sale stays in the queue
    // instead of being parked.
    return true;
}

bool unreachable(const BackendError &error)
{
    // Narrower than passes(): a busy server or an expired token also leads to another attempt, but
    // only these two kinds turn m_online off.
    return error.kind() == BackendError::Kind::Network || error.kind() == BackendError::Kind::Timeout;
}

// checkout_sale's parameters for a sale of the outbox: its id, lines in the order rung up, the time
// it was rung up, and the seller when it is not the one sending it.
QJsonObject uploadParams(const OutboxSale &sale, const QString &senderId)
{
    QJsonArray lines;
    for (const OutboxLine &line : sale.lines)
        lines.append(QJsonObject{{QStringLiteral("product_id"), line.product_id},
                                 {QStringLiteral("quantity"), line.quantity}});
    // p_sale_id is the id given at the till and is the same on every attempt, so a repeat after a
    // lost answer names the same sale. The time goes out in UTC: 12:30 on a till at UTC+2 is sent
    // as 10:30Z. Prices are not sent, only products and quantities.
    QJsonObject params{{QStringLiteral("p_business_id"), sale.business_id},
                       {QStringLiteral("p_branch_id"), sale.branch_id},
                       {QStringLiteral("p_payment_method"), sale.payment_method},
                       {QStringLiteral("p_lines"), lines},
                       {QStringLiteral("p_sale_id"), sale.id},
                       {QStringLiteral("p_sold_at"), sale.sold_at.toUTC().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("p_recorded_offline"), sale.recorded_offline}};
    // An existing customer wins over a new one, so at most one of the two ids is sent.
    if (!sale.customer_id.isEmpty())
        params.insert(QStringLiteral("p_customer_id"), sale.customer_id);
    else if (!sale.new_customer_id.isEmpty())
        params.insert(QStringLiteral("p_new_customer_id"), sale.new_customer_id);
    // Name and phone travel as a pair: when only one is known, the other is sent as an empty
    // string.
    if (!sale.customer_name.isEmpty() || !sale.customer_phone.isEmpty()) {
        params.insert(QStringLiteral("p_customer_name"), sale.customer_name);
        params.insert(QStringLiteral("p_customer_phone"), sale.customer_phone);
    }
    if (sale.cash_received)
        params.insert(QStringLiteral("p_cash_received"), *sale.cash_received);
    // An owner or manager may be sending a colleague's sale; without this parameter the request
    // would not say who sold it.
    if (sale.user_id != senderId)
        params.insert(QStringLiteral("p_seller_id"), sale.user_id);
    return params;
}

} // namespace

LocalStore::LocalStore(AppStore &store)
    : m_store(store)
{
    // Watchers, not continuations: a watcher goes with the store, so nothing a worker thread
    // finishes after the store is gone reaches it.
    connect(&m_copyWatcher, &QFutureWatcher<void>::finished, this, &LocalStore::writeNextCopy);
    connect(&m_verifierWatcher, &QFutureWatcher<QByteArray>::finished, this, [this] {
        // This runs on the store's thread some time after rememberPassword(), and another user or
        // business may have been opened by then. The verifier is stored only when the open
        // database is still the one it was made for.
        const QByteArray verifier = m_verifierWatcher.result();
        if (attached() && m_userId == m_verifierFor.userId && m_businessId == m_verifierFor.businessId)
            sign_in_verifier::store(m_database, m_userId, m_verifierFor.email, verifier);
    });
}

LocalStore::~LocalStore()
{
    // The work on worker threads ends with the store: the copy handed over is written (the program
    // is closing), and a verifier being made is waited for.
    finishCopySaves();
    m_verifierJob.waitForFinished();
}

SaleTransaction LocalStore::saleRecord(const OutboxSale &sale)
{
    SaleTransaction record;
    record.id = sale.id;
    record.branch_id = sale.branch_id;
    record.cashier_id = sale.user_id;
    record.cashier_name = sale.cashier_name;
    record.payment_method = sale.payment_method;
    // Until the backend has stored a new customer, the id made for them at the till stands in the
    // record.
    record.customer_id = sale.customer_id.isEmpty() ? sale.new_customer_id : sale.customer_id;
    record.customer_name = sale.customer_name;
    record.customer_phone = sale.customer_phone;
    // The comparison ignores case and surrounding spaces, so " Credit" counts as credit too.
    if (sale.payment_method.trimmed().compare(QStringLiteral("credit"), Qt::CaseInsensitive) == 0) {
        record.credit_customer_name = sale.customer_name;
        record.credit_customer_phone = sale.customer_phone;
    }
    record.created_at = sale.sold_at.toLocalTime();
    record.recorded_offline = sale.recorded_offline;
    record.cash_received = sale.cash_received;
    // Attention also counts as waiting here, because the backend has not accepted the sale in that
    // state either.
    record.waiting_upload = sale.state != OutboxSale::State::Sent;
    for (const OutboxLine &line : sale.lines)
        record.lines.append(SaleLine{line.product_name, line.quantity, line.unit_price, line.unit_cost});
    return record;
}

bool LocalStore::open(const QString &userId, const QString &businessId)
{
    if (userId.isEmpty() || businessId.isEmpty())
        return false;
    // Opening the same pair again changes nothing, so a running uploader and the overlay are left
    // alone. This is the path attach() takes when openWorkspaceCopy() has already opened the
    // database.
    if (attached() && userId == m_userId && businessId == m_businessId)
        return true;
    // The previous database is let go before the new one is tried, so a failed open leaves the
    // store detached and not on the old user's data.
    detach();
    if (!m_database.open(userId, businessId)) {
        debugLog(outboxFailedOperation(), m_database.error());
        return false;
    }
    // The ids must be set before openOthers(), which uses them to find its files, and openOthers()
    // must come before reloadOutbox(), which reads the outboxes it opened.
    m_userId = userId;
    m_businessId = businessId;
    openOthers();
    reloadOutbox();
    return true;
}

void LocalStore::attach(const QString &userId, const QString &businessId)
{
    if (!open(userId, businessId))
        return;
    // The overlay goes on before the upload starts, so that the unsent sales are in the lists
    // whether or not the backend can be reached.
    applyOverlay();
    uploadNow();
}

std::optional<QByteArray> LocalStore::openWorkspaceCopy(const QString &userId)
{
    // <user id>_<business id>.sqlite: the user's databases on this till, one per business.
    const QString folder = LocalDatabase::folder();
    const QString prefix = userId.toLower() + QLatin1Char('_');
    // QDir::Time sorts the most recently modified file first, which the loop below relies on.
    QFileInfoList files = QDir(folder).entryInfoList({prefix + QStringLiteral("*.sqlite")},
                                                     QDir::Files, QDir::Time);
    for (const QFileInfo &file : std::as_const(files)) {
        // For "u1_b1.sqlite" the base name is "u1_b1" and the prefix "u1_" is three characters
        // long, which leaves "b1". The path is then rebuilt from both ids and compared, so a file
        // whose name merely fits the pattern is passed over.
        const QString businessId = file.completeBaseName().mid(prefix.size());
        if (LocalDatabase::fileFor(folder, userId, businessId) != file.absoluteFilePath())
            continue;
        // The newest file only: a user who moved to another business signs in to that one.
        if (!open(userId, businessId))
            return std::nullopt;
        // The database stays open after the copy is read, but no overlay is laid and no upload
        // started; attach() does both.
        return workspace_copy::read(m_database);
    }
    return std::nullopt;
}

void LocalStore::saveWorkspaceCopy(WorkspaceSnapshot snapshot)
{
    // A snapshot of another user or business must not end up in the open file, so it is dropped
    // without a message.
    if (!attached() || snapshot.identity.userId.toLower() != m_userId.toLower()
        || snapshot.businessId.toLower() != m_businessId.toLower())
        return;
    // There is one slot, and a newer snapshot replaces the one waiting in it. If A is being
    // written when B and then C arrive, the file gets A and then C. The path is taken now, so a
    // later switch of database does not redirect the copy.
    m_nextCopy.emplace(m_database.path(), std::move(snapshot));
    if (!m_copySave.isRunning())
        writeNextCopy();
}

void LocalStore::writeNextCopy()
{
    if (!m_nextCopy)
        return;
    auto [path, snapshot] = std::move(*m_nextCopy);
    m_nextCopy.reset();
    // The job owns its path and snapshot and touches no member of the store. It is given the path
    // and not m_database because a Qt SQL connection may be used only by the thread that opened
    // it.
    m_copySave = QtConcurrent::run([path = std::move(path), snapshot = std::move(snapshot)] {
        workspace_copy::writeToFile(path, workspace_copy::encode(snapshot));
    });
    // When this job finishes, the watcher calls writeNextCopy() again for whatever was put in the
    // slot meanwhile.
    m_copyWatcher.setFuture(m_copySave);
}

void LocalStore::finishCopySaves()
{
    // After the wait the slot can still be full, because the watcher's signal needs the event loop
    // to be delivered. The last snapshot is therefore written here, on the calling thread. If the
    // signal arrives later, it finds the slot empty.
    m_copySave.waitForFinished();
    if (m_nextCopy) {
        auto [path, snapshot] = std::move(*m_nextCopy);
        m_nextCopy.reset();
        workspace_copy::writeToFile(path, workspace_copy::encode(snapshot));
    }
}

void LocalStore::dropCopySaves()
{
    // Used before files are deleted. The slot is emptied so that nothing new starts, and the
    // running job is waited for, since it could otherwise write to the file while it is being
    // removed.
    m_nextCopy.reset();
    m_copySave.waitForFinished();
}

void LocalStore::rememberPassword(const QString &email, const QString &password)
{
    if (!attached())
        return;
    // m_verifierFor describes a single job, so the earlier one has to end before it is
    // overwritten. This blocks the caller when two calls follow each other closely.
    m_verifierJob.waitForFinished();
    m_verifierFor = VerifierFor{m_userId, m_businessId, email};
    m_verifierJob = QtConcurrent::run([password] { return sign_in_verifier::make(password); });
    m_verifierWatcher.setFuture(m_verifierJob);
}

bool LocalStore::forgetFile(const QString &path, bool keepUnsent)
{
    bool salesKept = false;
    {
        // Opening creates a missing file, so without this check forgetting a file that is not
        // there would make one first.
        if (!QFileInfo::exists(path))
            return true;
        // The inner block ends the query and then the database object before the files are removed
        // below.
        LocalDatabase database;
        if (!database.open(path))
            return false;
        QSqlQuery query(database.db());
        // Sales, and shift steps, that the backend does not have yet.
        if (keepUnsent
            && query.exec(QStringLiteral(
                "select (select count(*) from outbox_sales)"
                " + (select count(*) from till_shifts where open_sent = 0"
                "    or (closed_at <> '' and close_sent = 0))"
                " + (select count(*) from till_shift_moves where sent = 0)"))
            && query.next())
            salesKept = query.value(0).toInt() > 0;
        // These two go even when the file is kept for its unsent work: what stays behind has
        // neither the workspace copy nor the verifier in it.
        workspace_copy::erase(database);
        sign_in_verifier::erase(database);
    }
    if (salesKept)
        return false;
    // "-wal" and "-shm" are the files SQLite keeps beside a database in write-ahead-log mode; they
    // belong to it and go with it.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    return true;
}

void LocalStore::forgetUser(const QString &userId, const QString &businessId)
{
    const QString path = LocalDatabase::fileFor(LocalDatabase::folder(), userId, businessId);
    if (path.isEmpty())
        return;
    // Pending copies are dropped and the file is closed before forgetFile() opens it again and
    // deletes it.
    dropCopySaves();
    if (m_database.path() == path)
        detach();
    debugLog(QStringLiteral("local data removed"), QStringLiteral("a user's workspace copy on this till"));
    forgetFile(path, true);
}

int LocalStore::forgetBusiness(const QString &businessId, bool keepUnsent)
{
    const QString folder = LocalDatabase::folder();
    const QString suffix = QLatin1Char('_') + businessId.toLower() + QStringLiteral(".sqlite");
    dropCopySaves();
    // Done whatever business is open, which also closes the colleagues' databases held in
    // m_others.
    detach();
    int kept = 0;
    const QStringList files = QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files);
    for (const QString &file : files) {
        // With the suffix "_b1.sqlite", the file "u1_b1.sqlite" gives the user id "u1".
        const QString userId = file.left(file.size() - suffix.size());
        const QString path = LocalDatabase::fileFor(folder, userId, businessId);
        if (path != folder + QLatin1Char('/') + file)
            continue;
        // Counts the files that forgetFile() left in place, either because they hold unsent work
        // or because they could not be opened. Three files of which one is left give 1.
        if (!forgetFile(path, keepUnsent))
            ++kept;
    }
    debugLog(QStringLiteral("local data removed"), QStringLiteral("a business's data on this till"));
    return kept;
}

void LocalStore::detach()
{
    // Coroutines compare this number after each wait and stop when it has changed. That is why
    // m_uploading can be cleared below: the old uploader returns without touching it, and a new
    // one may start straight away.
    ++m_generation;
    m_database.close();
    m_others.clear();
    m_userId.clear();
    m_businessId.clear();
    m_outbox.clear();
    // The record of the overlay is forgotten, not undone: rows and stock changes already in the
    // store's lists stay there. A caller that needs them gone has to call withdrawOverlay() before
    // detaching.
    m_laidSales.clear();
    m_laidUnits.clear();
    m_uploading = false;
    m_online = true;
}

void LocalStore::openOthers()
{
    // <user id>_<business id>.sqlite: the other users of this business who sold on this till.
    const QString folder = LocalDatabase::folder();
    const QString suffix = QLatin1Char('_') + m_businessId.toLower() + QStringLiteral(".sqlite");
    const QStringList files = QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files);
    for (const QString &file : files) {
        const QString userId = file.left(file.size() - suffix.size());
        if (userId == m_userId.toLower()
            || LocalDatabase::fileFor(folder, userId, m_businessId) != folder + QLatin1Char('/') + file)
            continue;
        OtherOutbox other;
        other.userId = userId;
        // Held on the heap, so the database the outbox was built on keeps its address when the
        // entry is moved into m_others.
        other.database = std::make_unique<LocalDatabase>();
        if (!other.database->open(userId, m_businessId)) {
            debugLog(outboxFailedOperation(), other.database->error());
            // One colleague's file that cannot be opened is skipped; the user's own outbox and the
            // remaining files still work.
            continue;
        }
        other.sales = std::make_unique<SaleOutbox>(*other.database);
        m_others.push_back(std::move(other));
    }
}

SaleOutbox *LocalStore::outboxOf(const QString &userId)
{
    if (userId == m_userId)
        return &m_sales;
    // The ids in m_others were cut from file names, so the argument is lowered before it is
    // compared. The result is null for a user whose file is not open, and callers have to check
    // for that.
    for (OtherOutbox &other : m_others) {
        if (other.userId == userId.toLower())
            return other.sales.get();
    }
    return nullptr;
}

bool LocalStore::mayUploadForOthers() const
{
    // Asked again each time the uploader finds no own sale waiting, so a changed role counts from
    // the next round on.
    const std::optional<SessionUser> &user = m_store.session().current_user;
    return user && (user->role == UserRole::owner || user->role == UserRole::manager);
}

void LocalStore::reloadOutbox()
{
    // Cleared first, so a failed read leaves an empty list and not the sales of an earlier state.
    m_outbox.clear();
    std::optional<QList<OutboxSale>> sales = m_sales.all();
    if (!sales) {
        debugLog(outboxFailedOperation(), m_sales.error());
        return;
    }
    m_outbox = std::move(*sales);
    for (OtherOutbox &other : m_others) {
        std::optional<QList<OutboxSale>> theirs = other.sales->all();
        if (!theirs) {
            debugLog(outboxFailedOperation(), other.sales->error());
            continue;
        }
        // Only what still waits or needs attention: what they sent is theirs to tidy.
        for (OutboxSale &sale : *theirs) {
            if (sale.state != OutboxSale::State::Sent && sale.user_id.toLower() == other.userId)
                m_outbox.append(std::move(sale));
        }
    }
}

void LocalStore::noteReachable(bool reachable)
{
    if (m_online == reachable)
        return;
    // Set before uploadNow(), which wakes an uploader that is sitting out its delay or starts one
    // if none runs.
    m_online = reachable;
    if (reachable)
        uploadNow();
    changedStatus();
}

int LocalStore::waitingCount() const
{
    // Counts the signed-in user's own sales only; attentionCount() covers everybody's. With two
    // own sales waiting, one of a colleague's waiting and one refused, the three counts are 2, 1
    // and 1.
    return int(std::count_if(m_outbox.cbegin(), m_outbox.cend(), [this](const OutboxSale &sale) {
        return sale.state == OutboxSale::State::Waiting && sale.user_id == m_userId;
    }));
}

int LocalStore::othersWaitingCount() const
{
    return int(std::count_if(m_outbox.cbegin(), m_outbox.cend(), [this](const OutboxSale &sale) {
        return sale.state == OutboxSale::State::Waiting && sale.user_id != m_userId;
    }));
}

int LocalStore::attentionCount() const
{
    return int(std::count_if(m_outbox.cbegin(), m_outbox.cend(), [](const OutboxSale &sale) {
        return sale.state == OutboxSale::State::Attention;
    }));
}

QList<OutboxSale> LocalStore::attentionSales() const
{
    QList<OutboxSale> sales;
    for (const OutboxSale &sale : m_outbox) {
        if (sale.state == OutboxSale::State::Attention)
            sales.append(sale);
    }
    return sales;
}

OutboxSale *LocalStore::find(const QString &id)
{
    // The pointer leads into m_outbox and is no longer valid once a sale is appended or removed.
    for (OutboxSale &sale : m_outbox) {
        if (sale.id == id)
            return &sale;
    }
    return nullptr;
}

std::optional<SaleTransaction> LocalStore::recordSale(OutboxSale sale)
{
    // Nothing is written unless the sale belongs to the open database, so an empty result means
    // that the sale was not recorded.
    if (!attached() || sale.user_id != m_userId || sale.business_id != m_businessId) {
        debugLog(recordFailedOperation(), QStringLiteral("the till's database is not open"));
        return std::nullopt;
    }
    sale.state = OutboxSale::State::Waiting;
    // The database comes first: if the write fails, neither m_outbox nor the lists have been
    // touched.
    if (!m_sales.add(sale)) {
        debugLog(recordFailedOperation(), m_sales.error());
        return std::nullopt;
    }
    // Committed: from here on the sale has happened, whatever the network does. Laying the
    // overlay again takes the old one off first.
    m_outbox.append(sale);
    applyOverlay();
    m_store.notifyListeners();
    uploadNow();
    // The overlay's sales are the last of the list.
    const QList<SaleTransaction> &sales = m_store.till().sales;
    for (auto it = sales.crbegin(); it != sales.crend(); ++it) {
        if (it->id == sale.id)
            return *it;
    }
    return saleRecord(sale);
}

void LocalStore::setState(const QString &id, OutboxSale::State state, const QString &reason)
{
    OutboxSale *sale = find(id);
    // A sale missing from m_outbox is looked for in the user's own book. When a colleague's book
    // is not open, only the state in memory changes.
    SaleOutbox *book = sale ? outboxOf(sale->user_id) : &m_sales;
    if (book && !book->setState(id, state, reason))
        debugLog(outboxFailedOperation(), book->error());
    if (sale) {
        sale->state = state;
        sale->reason = reason;
    }
    // The overlay's sales are the last of the list.
    QList<SaleTransaction> &sales = m_store.till().sales;
    for (auto it = sales.rbegin(); it != sales.rend(); ++it) {
        if (it->id == id) {
            // The flag can be cleared here but never set, so a row that is not waiting for upload
            // stays that way.
            if (it->waiting_upload)
                it->waiting_upload = state != OutboxSale::State::Sent;
            break;
        }
    }
}

void LocalStore::retry(const QString &saleId)
{
    // Only a parked sale is put back in the queue; an unknown id, or a sale already waiting or
    // sent, is left as it is.
    if (OutboxSale *sale = find(saleId); sale && sale->state == OutboxSale::State::Attention) {
        setState(saleId, OutboxSale::State::Waiting);
        changedStatus();
        uploadNow();
    }
}

void LocalStore::uploadNow()
{
    // Set before the early return, because for an uploader that is pausing this flag is the whole
    // message: pause() sees it within about 100 ms and ends.
    m_wake = true;
    if (m_uploading || !attached())
        return;
    QCoro::connect(runUploader(), this, [] {});
}

void LocalStore::setRetryDelays(int firstMs, int longestMs)
{
    m_firstDelayMs = firstMs;
    m_longestDelayMs = longestMs;
}

void LocalStore::changedStatus()
{
    // Only the outbox's state: the lists are unchanged, so the screens are not rebuilt for it (the
    // header follows statusChanged). Whatever changes the lists notifies on its own.
    Q_EMIT statusChanged();
}

QCoro::Task<bool> LocalStore::pause(int delayMs, quint64 generation)
{
    // In short steps, so that a new sale or the link coming back starts the next attempt at once.
    QPointer<LocalStore> self(this);
    m_wake = false;
    // The delay is rounded up to whole steps: 250 ms takes three steps, 300 ms. A delay of 0
    // returns at once. False means that the store or its database has gone and the caller must
    // stop; being woken early still gives true.
    int waited = 0;
    while (waited < delayMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!self || m_generation != generation)
            co_return false;
        waited += 100;
        if (m_wake)
            break;
    }
    co_return true;
}

QCoro::Task<void> LocalStore::runUploader()
{
    QPointer<LocalStore> self(this);
    const quint64 generation = m_generation;
    m_uploading = true;
    m_wake = false;
    changedStatus();
    int delayMs = m_firstDelayMs;
    bool sentAny = false;
    // self is tested first, since m_generation cannot be read once the store is destroyed. Every
    // co_await below is followed by this check or by pause()'s own.
    auto ended = [&] { return !self || m_generation != generation; };

    while (true) {
        BackendClient &client = m_store.client();
        // Sales are sent only under the session of the user whose database is open. Otherwise the
        // loop ends and they stay Waiting for a later uploadNow().
        if (!client.hasSession() || client.currentSession()->userId() != m_userId)
            break;
        // The oldest own sale that waits, then (owner and managers) the others' left on this till;
        // the ones that need attention never hold up the rest.
        const OutboxSale *next = nullptr;
        for (const OutboxSale &sale : std::as_const(m_outbox)) {
            if (sale.state == OutboxSale::State::Waiting && sale.user_id == m_userId) {
                next = &sale;
                break;
            }
        }
        if (!next && mayUploadForOthers()) {
            for (const OutboxSale &sale : std::as_const(m_outbox)) {
                if (sale.state == OutboxSale::State::Waiting) {
                    next = &sale;
                    break;
                }
            }
        }
        if (!next)
            break;
        // A copy, because m_outbox can grow or be cleared while the request is under way, and next
        // would then point at freed memory.
        const OutboxSale sale = *next;
        if (SaleOutbox *book = outboxOf(sale.user_id))
            book->countAttempt(sale.id);
        // What the attempt ended with; the pause happens outside the handlers.
        bool tryLater = false;
        try {
            const QJsonValue answer = co_await client.rpc(QStringLiteral("checkout_sale"),
                                                          uploadParams(sale, m_userId));
            if (ended())
                co_return;
            // Thrown as Format, which passes() accepts, so the handler below keeps the sale
            // waiting and sends it again under the same id.
            if (answer.toString() != sale.id)
                throw BackendError(BackendError::Kind::Format,
                                   QStringLiteral("checkout_sale answered another sale id"));
            // The sale stays in the outbox and in the overlay as Sent until applyOverlay() finds
            // that the workspace holds it, so it does not vanish from the lists in between.
            setState(sale.id, OutboxSale::State::Sent);
            sentAny = true;
            delayMs = m_firstDelayMs;
            m_online = true;
            changedStatus();
        } catch (const BackendError &error) {
            if (ended())
                co_return;
            if (passes(error)) {
                debugLog(uploadFailedOperation(), error.toString());
                if (unreachable(error) && m_online) {
                    m_online = false;
                    changedStatus();
                }
                tryLater = true;
            } else {
                debugLog(refusedOperation(), error.toString());
                // A refusal is still an answer, so the backend counts as reachable.
                m_online = true;
                setState(sale.id, OutboxSale::State::Attention, userFriendlyError(error, error.message()));
                changedStatus();
            }
        } catch (const std::exception &error) {
            if (ended())
                co_return;
            debugLog(refusedOperation(), errorText(error));
            // An error of another type is not retried: the sale is parked, and the loop goes on
            // with the next one.
            setState(sale.id, OutboxSale::State::Attention, errorText(error));
            changedStatus();
        }
        // C++ does not allow co_await inside a catch handler, so the handlers only set tryLater
        // and the waiting is done here.
        if (tryLater) {
            // What was sent so far reaches the lists while the link is bad.
            if (sentAny) {
                sentAny = false;
                m_store.workspace().refreshInBackground(1, 0);
            }
            const bool goOn = co_await pause(delayMs, generation);
            if (!goOn)
                co_return;
            // With delays of 1000 and 5000 ms, the pauses are 1000, 2000, 4000, 5000 and then 5000
            // again. The next sale that gets through resets them to the first.
            delayMs = std::min(delayMs * 2, m_longestDelayMs);
        }
    }
    if (ended())
        co_return;
    // Cleared before the refresh is awaited, so an uploadNow() made meanwhile can start a new
    // loop. If that loop is still running, the call at the end of this method does no more than
    // set m_wake.
    m_uploading = false;
    changedStatus();
    if (sentAny) {
        co_await m_store.workspace().refreshAfterStoredWrite(
            [](const QString &reason) { debugLog(refreshLogOperation(), reason); });
        if (ended())
            co_return;
    }
    // A sale recorded while the last refresh ran is picked up here.
    if (m_wake && attached() && waitingCount() > 0)
        uploadNow();
}

void LocalStore::withdrawOverlay()
{
    if (m_laidSales.isEmpty() && m_laidUnits.isEmpty())
        return;
    CatalogueStore &catalogue = m_store.catalogue();
    // Gives back what applyOverlay() took: a stock of 10 shown as 7 after a sale of 3 becomes 10
    // again. A product no longer in the catalogue is skipped.
    for (auto it = m_laidUnits.cbegin(); it != m_laidUnits.cend(); ++it) {
        if (Product *product = catalogue.productById(it.key()))
            product->quantity += it.value();
    }
    const QSet<QString> laid(m_laidSales.cbegin(), m_laidSales.cend());
    QList<SaleTransaction> &sales = m_store.till().sales;
    // They were appended last and nothing goes after them (records the backend gives sort before
    // those added in memory), so they are taken off the end; a list changed behind the overlay
    // is searched whole.
    qsizetype tail = sales.size();
    while (tail > 0 && laid.contains(sales[tail - 1].id))
        --tail;
    // With ten rows of which the last two were laid, tail stops at 8 and the list is cut there. If
    // the numbers differ, a laid row sits elsewhere or is gone, and the whole list is filtered by
    // id.
    if (sales.size() - tail == laid.size())
        sales.resize(tail);
    else
        sales.removeIf([&laid](const SaleTransaction &sale) { return laid.contains(sale.id); });
    m_laidSales.clear();
    m_laidUnits.clear();
}

void LocalStore::forgetOverlay()
{
    // Drops the record without undoing anything, which is right only when the lists have been
    // replaced by fresh ones. Otherwise the old rows would stay, and the next applyOverlay() would
    // add them and take their units off again.
    m_laidSales.clear();
    m_laidUnits.clear();
}

void LocalStore::applyOverlay()
{
    // Taking the old overlay off first makes repeated calls harmless; no sale is laid twice.
    withdrawOverlay();
    if (!attached() || m_outbox.isEmpty())
        return;
    QList<SaleTransaction> &sales = m_store.till().sales;
    // The outbox's sales the backend already gave back are stored, their units already off.
    const WorkspaceStore &workspace = m_store.workspace();
    QSet<QString> stored;
    for (const OutboxSale &sale : std::as_const(m_outbox)) {
        if (workspace.holdsStoredSale(sale.id))
            stored.insert(sale.id);
    }
    // Collected here and removed after the loop, because removing from m_outbox while iterating
    // over it would invalidate the iteration.
    QStringList arrived;
    CatalogueStore &catalogue = m_store.catalogue();
    for (const OutboxSale &sale : std::as_const(m_outbox)) {
        if (sale.business_id != m_businessId)
            continue;
        if (stored.contains(sale.id)) {
            arrived << sale.id;
            continue;
        }
        sales.append(saleRecord(sale));
        m_laidSales.append(sale.id);
        for (const OutboxLine &line : sale.lines) {
            if (Product *product = catalogue.productById(line.product_id)) {
                product->quantity -= line.quantity;
                // Noted only for products found in the catalogue, so that withdrawOverlay()
                // returns exactly the units taken here. Several sales of one product add up under
                // one key.
                m_laidUnits[line.product_id] += line.quantity;
            }
        }
    }
    // Stored and back in the lists: the outbox is done with them. A sale the backend holds is
    // stored whatever its state here said (an answer lost on the way).
    for (const QString &id : std::as_const(arrived)) {
        const OutboxSale *sale = find(id);
        SaleOutbox *book = sale ? outboxOf(sale->user_id) : nullptr;
        // If the row cannot be deleted, the sale also stays in m_outbox, and the next
        // applyOverlay() tries again. It is not laid over the lists in the meantime, since the
        // backend's record is already there.
        if (!book || !book->remove(id)) {
            debugLog(outboxFailedOperation(), book ? book->error() : QStringLiteral("no outbox for the sale"));
            continue;
        }
        m_outbox.removeIf([&id](const OutboxSale &sale) { return sale.id == id; });
    }
    if (!arrived.isEmpty())
        Q_EMIT statusChanged();
}

} // namespace ledgora
