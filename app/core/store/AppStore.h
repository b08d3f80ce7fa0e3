#pragma once

// Each part's header comes with the store, so a screen that has the store reads any part.
#include "core/store/assistant/AssistantStore.h"
#include "core/store/audit/AuditTrail.h"
#include "core/store/business/BusinessStore.h"
#include "core/store/catalogue/CatalogueStore.h"
#include "core/store/customers/CustomerStore.h"
#include "core/store/local/LocalStore.h"
#include "core/store/session/SessionStore.h"
#include "core/store/shifts/ShiftStore.h"
#include "core/store/staff/StaffStore.h"
#include "core/store/stockcount/StockCountStore.h"
#include "core/store/till/TillStore.h"
#include "core/store/workspace/WorkspaceStore.h"
#include "core/store/WriteQueue.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace ledgora {

class BackendClient;

// The one place where the program keeps the signed-in business in memory, and the only code that
// talks to the backend. Screens get it from their context, read its parts' lists and views, and
// call the parts' operations; after every change it emits changed(), and the screens rebuild.
//
// State and work live in domain parts, one folder each under core/store:
//   session()    session/    who is signed in; sign-in, sign-out, the last account error
//   workspace()  workspace/  the full load: WorkspaceLoader reads a snapshot, apply() swaps it in
//   business()   business/   the business profile, currency, lock period, branches, active branch
//   catalogue()  catalogue/  products, suppliers, stock receipts, expenses
//   till()       till/       sales; the till's barcode lookup and checkout
//   customers()  customers/  customers and credit payments
//   staff()      staff/      employees
//   assistant()  assistant/  the AI assistant's calls
//   auditTrail() audit/      audit entries and the audit writer
//   local()      local/      the till's own database: the outbox of sales and its uploader
//   shifts()     shifts/     the till's shifts: float, pay-ins and pay-outs, the closing count
//   stockCounts() stockcount/ stock counts of the branch and the adjustments they made
// A part reaches the others through this object. A new operation goes into its part's class (in a
// file of its own beside the part's when the part grows, e.g. catalogue/CatalogueStore_products.cpp),
// a new list into the part's state; a list that the full load reads also goes into
// WorkspaceSnapshot, WorkspaceLoader and WorkspaceStore::apply. Operations come in two kinds:
//  - waiting operations (sign-in, loading, checkout, ...) run the backend calls first and change
//    the lists afterwards, usually by reloading the workspace; they report failure to the caller;
//  - immediate operations change the lists at once, notify, and hand the backend write to guard(),
//    which queues it behind the writes before it (WriteQueue); a failed write is only logged.
class AppStore : public QObject
{
    Q_OBJECT

public:
    // The backend client is shared and outlives the store.
    explicit AppStore(BackendClient &client, QObject *parent = nullptr);
    ~AppStore() override;

    BackendClient &client() const { return m_client; }
    WriteQueue &writes() const { return *m_writes; }

    // --- the domain parts ---
    SessionStore &session() { return *m_session; }
    const SessionStore &session() const { return *m_session; }
    WorkspaceStore &workspace() { return *m_workspace; }
    BusinessStore &business() { return *m_business; }
    const BusinessStore &business() const { return *m_business; }
    CatalogueStore &catalogue() { return *m_catalogue; }
    const CatalogueStore &catalogue() const { return *m_catalogue; }
    TillStore &till() { return *m_till; }
    const TillStore &till() const { return *m_till; }
    CustomerStore &customers() { return *m_customers; }
    const CustomerStore &customers() const { return *m_customers; }
    StaffStore &staff() { return *m_staff; }
    const StaffStore &staff() const { return *m_staff; }
    AssistantStore &assistant() { return *m_assistant; }
    const AssistantStore &assistant() const { return *m_assistant; }
    AuditTrail &auditTrail() { return *m_auditTrail; }
    const AuditTrail &auditTrail() const { return *m_auditTrail; }
    LocalStore &local() { return *m_local; }
    const LocalStore &local() const { return *m_local; }
    ShiftStore &shifts() { return *m_shifts; }
    const ShiftStore &shifts() const { return *m_shifts; }
    StockCountStore &stockCounts() { return *m_stockCounts; }

    // Emits changed(); listeners run in the order they connected.
    void notifyListeners();

    // Empties every part as new, apart from the session's last_auth_error and the listeners. Does
    // not notify. A load still running when the store is cleared is not applied any more.
    void clearLocal();

    // --- the write guard ---
    // Queues one backend write behind those queued before it; it is started only when the one
    // before it has answered. A failure is logged as "Ledgora Supabase write failed: ..." and,
    // with reloadOnError and a session still held, followed by a reload whose own failure is
    // swallowed; the queue then goes on. Never fails and never notifies. `write` is called when
    // the write's turn comes, so it must not rely on anything that may be gone by then.
    using Write = std::function<QCoro::Task<void>()>;
    // An update or delete that yields the rows it changed: none counts as a failed write, because
    // row security refuses such writes silently.
    using RowsWrite = std::function<QCoro::Task<QJsonArray>()>;
    void guard(Write write, bool reloadOnError = false, const QString &what = QString());
    void guard(RowsWrite write, bool reloadOnError = false, const QString &what = QString());

Q_SIGNALS:
    // The store changed; screens rebuild from it.
    void changed();

private:
    BackendClient &m_client;
    std::unique_ptr<WriteQueue> m_writes;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<WorkspaceStore> m_workspace;
    std::unique_ptr<BusinessStore> m_business;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<TillStore> m_till;
    std::unique_ptr<CustomerStore> m_customers;
    std::unique_ptr<StaffStore> m_staff;
    std::unique_ptr<AssistantStore> m_assistant;
    std::unique_ptr<AuditTrail> m_auditTrail;
    std::unique_ptr<LocalStore> m_local;
    std::unique_ptr<ShiftStore> m_shifts;
    std::unique_ptr<StockCountStore> m_stockCounts;
};

} // namespace ledgora
