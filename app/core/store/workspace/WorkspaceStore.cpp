#include "core/store/workspace/WorkspaceStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/local/WorkspaceCopy.h"
#include "core/store/sync/WorkspaceSync.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ledgora {

namespace {

QString refreshFailedOperation()
{
    return QStringLiteral("refresh failed");
}

// A full load parses and drops hundreds of megabytes of pages on a large business. The allocator
// keeps such freed memory for later by default; handing it back keeps the program's footprint
// near what it really holds.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Large buffers (a page's text, a table's list of rows) are mapped on their own and go back to
// the system when freed. By default the allocator raises that limit after each such buffer is
// freed, and later ones are then carved out of the heap between the records, where their space
// stays resident after they go.
void keepLargeBuffersApart()
{
#if defined(__GLIBC__)
    static const bool set = mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0;
    Q_UNUSED(set);
#endif
}

} // namespace

WorkspaceStore::WorkspaceStore(AppStore &store)
    : m_store(store)
    , m_loader(store.client())
{
    keepLargeBuffersApart();
}

QCoro::Task<void> WorkspaceStore::loadWorkspace()
{
    const quint64 generation = beginLoad();

    const std::optional<AuthSession> session = m_store.client().currentSession();
    if (!session || session->userId().isEmpty()) {
        m_store.clearLocal();
        m_store.notifyListeners();
        co_return;
    }

    m_store.notifyListeners();

    WorkspaceSnapshot loaded;
    try {
        loaded = co_await m_loader.load(session->userId(), session->email());
    } catch (...) {
        // The store keeps what it held before this load.
        m_store.notifyListeners();
        throw;
    }
    apply(std::move(loaded), generation);
    m_store.notifyListeners();
}

QCoro::Task<bool> WorkspaceStore::openFromCopy(QString userId, bool offline)
{
    const quint64 generation = beginLoad();
    std::optional<QByteArray> record = m_store.local().openWorkspaceCopy(userId);
    if (!record) {
        if (workspace_copy::setAsideIfDamaged(m_store.local().database()))
            m_store.local().detach();
        co_return false;
    }
    // Reading a large business's copy takes a few hundred milliseconds: off the interface's thread.
    // (The future is made before the co_await: a temporary in a co_await expression is not
    // destroyed reliably by every compiler.)
    const QByteArray bytes = std::move(*record);
    record.reset();
    QFuture<std::optional<WorkspaceSnapshot>> decoding =
        QtConcurrent::run([bytes] { return workspace_copy::decode(bytes); });
    std::optional<WorkspaceSnapshot> copy = co_await decoding;
    if (!copy || copy->identity.userId.toLower() != userId.toLower() || !copy->user.user_id.size()
        || copy->businessId.isEmpty()) {
        // Damaged or of another format: the full load that follows writes it again, into a new
        // file when this one is damaged beyond the record.
        debugLog(QStringLiteral("workspace copy"), QStringLiteral("not read back whole; loading in full"));
        if (workspace_copy::setAsideIfDamaged(m_store.local().database()))
            m_store.local().detach();
        co_return false;
    }
    if (!apply(std::move(*copy), generation, true))
        co_return false;
    if (offline)
        m_store.local().noteReachable(false);
    m_store.notifyListeners();
    co_return true;
}

WorkspaceSnapshot WorkspaceStore::capture()
{
    WorkspaceSnapshot copy;
    const SessionStore &session = m_store.session();
    const BusinessStore &business = m_store.business();
    if (session.isOwner())
        copy.ownerName = session.owner_name;
    copy.ownerEmail = session.owner_email;
    copy.businessName = business.business_name;
    copy.businessType = business.business_type;
    copy.businessAddress = business.business_address;
    copy.currency = business.currency.value_or(CurrencyOption());
    copy.businessId = business.business_id.value_or(QString());
    copy.autoLockMinutes = business.auto_lock_minutes;
    copy.branches = business.branches;
    copy.user = session.current_user.value_or(SessionUser());
    // As a full load leaves it: the owner on the first branch, an employee on their own.
    copy.activeBranchId = session.isOwner()
                              ? (copy.branches.isEmpty() ? QString() : copy.branches.first().id)
                              : copy.user.branch_id;
    // The lists share their data with the store's; only what changes later is copied.
    LocalStore &local = m_store.local();
    local.withdrawOverlay();
    const CatalogueStore &catalogue = m_store.catalogue();
    const CustomerStore &customers = m_store.customers();
    copy.data.suppliers = catalogue.suppliers;
    copy.data.customers = customers.customers;
    copy.data.products = catalogue.products;
    copy.data.purchases = catalogue.purchases;
    copy.data.expenses = catalogue.expenses;
    copy.data.sales = m_store.till().sales;
    copy.data.credit_payments = customers.credit_payments;
    copy.data.employees = m_store.staff().employees;
    copy.data.audit_logs = m_store.auditTrail().audit_logs;
    local.applyOverlay();
    copy.index = m_index;
    copy.identity = m_identity;
    return copy;
}

void WorkspaceStore::scheduleCopySave()
{
    if (m_copySaveDue)
        return;
    m_copySaveDue = true;
    m_copySaveGeneration = m_appliedGeneration;
    QTimer::singleShot(1500, &m_store, [this] { saveCopyNow(); });
}

void WorkspaceStore::saveCopyNow()
{
    if (!m_copySaveDue)
        return;
    m_copySaveDue = false;
    // Only what the backend gave, as far as the index says: a store without a watermark (a
    // backend without change markers) or cleared since has nothing to keep.
    if (m_copySaveGeneration != m_appliedGeneration || m_index.watermark < 0
        || m_identity.businessId.isEmpty() || !m_store.session().current_user
        || !m_store.local().attached())
        return;
    m_store.local().saveWorkspaceCopy(capture());
}

QCoro::Task<void> WorkspaceStore::refresh()
{
    const quint64 wanted = ++m_refreshRequested;
    while (m_refreshServed < wanted) {
        if (m_refreshRunning) {
            // Wait for the running one to end, then look again: it may have started before this
            // request, so one more may be needed.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            continue;
        }
        m_refreshRunning = true;
        const quint64 serving = m_refreshRequested;
        auto finished = [this] { m_refreshRunning = false; };
        try {
            co_await refreshOnce();
        } catch (...) {
            finished();
            throw;
        }
        m_refreshServed = serving;
        finished();
    }
}

QCoro::Task<void> WorkspaceStore::refreshAfterStoredWrite(
    std::function<void(const QString &reason)> logFailure)
{
    try {
        co_await refresh();
        co_return;
    } catch (const std::exception &error) {
        logFailure(errorText(error));
    } catch (...) {
        logFailure(QStringLiteral("unknown error"));
    }
    refreshInBackground();
}

void WorkspaceStore::refreshInBackground(int attempts, int firstDelayMs)
{
    // Each attempt starts after a pause (doubling from the first), and only while the same user is
    // signed in to a store that still exists: nothing here outlives the store it refreshes.
    auto run = [](WorkspaceStore *self, QPointer<AppStore> store, int attemptsLeft, int delayMs,
                  QString userId) -> QCoro::Task<void> {
        for (int attempt = 0; attempt < attemptsLeft; ++attempt) {
            if (delayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            delayMs = std::max(delayMs * 2, 2000);
            if (!store || !store->client().hasSession()
                || store->client().currentSession()->userId() != userId)
                co_return;
            try {
                co_await self->refresh();
                co_return;
            } catch (const BackendError &error) {
                if (store) {
                    debugLog(refreshFailedOperation(), errorText(error));
                    if (error.kind() == BackendError::Kind::Network
                        || error.kind() == BackendError::Kind::Timeout)
                        store->local().noteReachable(false);
                }
            } catch (const std::exception &error) {
                if (store)
                    debugLog(refreshFailedOperation(), errorText(error));
            }
        }
    };
    const std::optional<AuthSession> session = m_store.client().currentSession();
    if (!session)
        return;
    QCoro::connect(run(this, QPointer<AppStore>(&m_store), attempts, firstDelayMs,
                       session->userId()),
                   &m_store, [] {});
}

QCoro::Task<void> WorkspaceStore::refreshOnce()
{
    // Nothing to start from (never loaded, cleared, or a backend without change markers): load.
    if (m_index.watermark < 0 || m_identity.businessId.isEmpty() || !m_store.client().hasSession()) {
        co_await loadWorkspace();
        co_return;
    }
    const quint64 appliedAtStart = m_appliedGeneration;
    const sync::Identity identity = m_identity;
    sync::ChangeSet changes = co_await sync::fetchChanges(m_store.client(), identity, m_index);
    // A full load or a clearing was applied meanwhile: what was read may be older than what the
    // store holds now, and the index it was read against is gone.
    if (m_appliedGeneration != appliedAtStart || m_identity.userId != identity.userId)
        co_return;

    BusinessStore &business = m_store.business();
    CatalogueStore &catalogue = m_store.catalogue();
    CustomerStore &customers = m_store.customers();
    sync::ListRefs lists{catalogue.suppliers,       customers.customers,
                         catalogue.products,        catalogue.purchases,
                         catalogue.expenses,        m_store.till().sales,
                         customers.credit_payments, m_store.staff().employees,
                         m_store.auditTrail().audit_logs, business.branches};
    // The till's sales not sent yet come off the lists while the backend's changes go in, and go
    // back over them after (those the backend now holds are left out).
    m_store.local().withdrawOverlay();
    const qint64 watermarkBefore = m_index.watermark;
    const sync::ApplyResult result = sync::applyChanges(std::move(changes), lists, m_index);
    m_store.local().applyOverlay();
    if (result.fullLoadReason.isEmpty() && (result.changed || m_index.watermark != watermarkBefore))
        scheduleCopySave();
    m_store.local().noteReachable(true);
    if (!result.fullLoadReason.isEmpty()) {
        qInfo("Ledgora refresh: loading in full (%s)", qPrintable(result.fullLoadReason));
        co_await loadWorkspace();
        co_return;
    }
    if (result.business) {
        WorkspaceSnapshot fields;
        WorkspaceLoader::readBusinessRow(*result.business, fields);
        business.business_name = fields.businessName;
        business.business_type = fields.businessType;
        business.business_address = fields.businessAddress;
        business.currency = fields.currency;
        business.auto_lock_minutes = fields.autoLockMinutes;
    }
    if (result.changed)
        m_store.notifyListeners();
}

bool WorkspaceStore::holdsStoredSale(const QString &id) const
{
    const auto table = m_index.writtenAt.constFind(QStringLiteral("sales"));
    return table != m_index.writtenAt.cend() && table->contains(id);
}

bool WorkspaceStore::apply(WorkspaceSnapshot loaded, quint64 generation, bool fromCopy)
{
    // A load started later, or a clearing of the store, has already been applied: this result is
    // older than what the store shows and is dropped.
    if (generation <= m_appliedGeneration)
        return false;
    m_appliedGeneration = generation;

    SessionStore &session = m_store.session();
    if (loaded.ownerName)
        session.owner_name = *loaded.ownerName;
    session.owner_email = loaded.ownerEmail;
    session.current_user = loaded.user;

    BusinessStore &business = m_store.business();
    business.business_name = loaded.businessName;
    business.business_type = loaded.businessType;
    business.business_address = loaded.businessAddress;
    business.currency = loaded.currency;
    business.business_id = loaded.businessId;
    business.auto_lock_minutes = loaded.autoLockMinutes;
    business.branches = std::move(loaded.branches);
    business.active_branch_id = loaded.activeBranchId;

    BusinessData &data = loaded.data;
    CatalogueStore &catalogue = m_store.catalogue();
    catalogue.suppliers = std::move(data.suppliers);
    catalogue.products = std::move(data.products);
    catalogue.purchases = std::move(data.purchases);
    catalogue.expenses = std::move(data.expenses);
    CustomerStore &customers = m_store.customers();
    customers.customers = std::move(data.customers);
    customers.credit_payments = std::move(data.credit_payments);
    m_store.till().sales = std::move(data.sales);
    m_store.staff().employees = std::move(data.employees);
    m_store.auditTrail().audit_logs = std::move(data.audit_logs);
    m_index = std::move(loaded.index);
    m_identity = std::move(loaded.identity);
    // The lists are the backend's alone now; the till's sales not sent yet go back over them.
    LocalStore &local = m_store.local();
    local.forgetOverlay();
    if (business.business_id && session.current_user)
        local.attach(session.current_user->user_id, *business.business_id);
    local.noteReachable(true);
    m_store.shifts().attach();
    releaseFreedMemory();
    // What a full load read is kept on the till for the next sign-in.
    if (!fromCopy) {
        ++m_fullLoads;
        scheduleCopySave();
    }
    return true;
}

} // namespace ledgora
