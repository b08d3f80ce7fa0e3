#include "core/store/workspace/WorkspaceStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "core/store/sync/WorkspaceSync.h"

#include <QCoroTimer>

#include <QPointer>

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
    const sync::ApplyResult result = sync::applyChanges(std::move(changes), lists, m_index);
    m_store.local().applyOverlay();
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

bool WorkspaceStore::apply(WorkspaceSnapshot loaded, quint64 generation)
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
    return true;
}

} // namespace ledgora
