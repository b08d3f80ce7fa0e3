#include "core/store/AppStore.h"

#include "core/backend/BackendClient.h"
#include "core/models/AppError.h"

namespace ledgora {

namespace {

// An update or delete that row security refuses changes nothing and reports no error; asking
// for the changed rows is how such a write is told from a real one.
QCoro::Task<void> requireChangedRows(AppStore::RowsWrite write)
{
    const QJsonArray rows = co_await write();
    if (rows.isEmpty())
        throw AppError(QStringLiteral("The write changed no rows (refused by row security or the "
                                      "row no longer exists)."));
}

} // namespace

AppStore::AppStore(BackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_writes(std::make_unique<WriteQueue>())
    , m_session(std::make_unique<SessionStore>(*this))
    , m_workspace(std::make_unique<WorkspaceStore>(*this))
    , m_business(std::make_unique<BusinessStore>(*this))
    , m_catalogue(std::make_unique<CatalogueStore>(*this))
    , m_till(std::make_unique<TillStore>(*this))
    , m_customers(std::make_unique<CustomerStore>(*this))
    , m_staff(std::make_unique<StaffStore>(*this))
    , m_assistant(std::make_unique<AssistantStore>(*this))
    , m_auditTrail(std::make_unique<AuditTrail>(*this))
    , m_local(std::make_unique<LocalStore>(*this))
    , m_shifts(std::make_unique<ShiftStore>(*this))
    , m_stockCounts(std::make_unique<StockCountStore>(*this))
{
}

AppStore::~AppStore() = default;

void AppStore::notifyListeners()
{
    Q_EMIT changed();
}

void AppStore::clearLocal()
{
    m_session->clear();
    m_business->clear();
    m_catalogue->clear();
    m_till->clear();
    m_customers->clear();
    m_staff->clear();
    m_assistant->clear();
    m_auditTrail->clear();
    m_shifts->detach();
    m_local->detach();
    // A load that is still running belongs to the state just cleared (a sign-out, a deleted
    // business): it must not fill the store again when it finishes.
    m_workspace->dropRunningLoads();
}

void AppStore::guard(Write write, bool reloadOnError, const QString &what)
{
    Write afterFailure;
    if (reloadOnError) {
        // The local change may now differ from the backend; a reload puts the backend's state
        // back. Without a session there is nothing to reload.
        afterFailure = [this]() -> QCoro::Task<void> {
            if (m_client.hasSession())
                return m_workspace->loadWorkspace();
            return []() -> QCoro::Task<void> { co_return; }();
        };
    }
    m_writes->enqueue(std::move(write), std::move(afterFailure), what);
}

void AppStore::guard(RowsWrite write, bool reloadOnError, const QString &what)
{
    guard(Write([write = std::move(write)] { return requireChangedRows(write); }), reloadOnError,
          what);
}

} // namespace ledgora
