#include "core/store/workspace/WorkspaceStore.h"

#include "core/backend/BackendClient.h"
#include "core/store/AppStore.h"

namespace ledgora {

WorkspaceStore::WorkspaceStore(AppStore &store)
    : m_store(store)
    , m_loader(store.client())
{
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
    co_await loadWorkspace();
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
    return true;
}

} // namespace ledgora
