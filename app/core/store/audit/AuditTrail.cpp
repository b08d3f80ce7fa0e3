/*
 * Keeps the audit entries in memory and prepares their backend rows. Both ways of recording go
 * through auditOnceStored(), which appends the entry to the list and returns the insert as a
 * function not yet started. audit() hands that function to the store's guard() at once, while
 * other callers run it themselves after their own write.
 */
#include "core/store/audit/AuditTrail.h"

#include "core/backend/BackendClient.h"
#include "core/models/Clock.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QJsonObject>

namespace ledgora {

AuditTrail::AuditTrail(AppStore &store)
    : m_store(store)
{
}

QList<AuditRecord> AuditTrail::branchAudit() const
{
    return recordsOfBranch(audit_logs, m_store.business().currentBranchId());
}

void AuditTrail::audit(const QString &action, const QString &details)
{
    Insert insert = auditOnceStored(action, details);
    // An empty function means a precondition failed and nothing was recorded, so there is nothing
    // to queue.
    if (insert)
        m_store.guard(AppStore::Write(std::move(insert)), false, QStringLiteral("insert into audit_logs"));
}

AuditTrail::Insert AuditTrail::auditOnceStored(const QString &action, const QString &details)
{
    BackendClient &client = m_store.client();
    const BusinessStore &business = m_store.business();
    const std::optional<AuthSession> &session = client.currentSession();
    const QString branchId = business.currentBranchId();
    // Stands before the append, so an entry is never listed without an insert to go with it.
    if (!business.business_id || !session || session->userId().isEmpty() || branchId.isEmpty())
        return {};

    const SessionStore &signedIn = m_store.session();
    AuditRecord entry;
    // The id is made here and sent along, so the listed entry and the stored row share it.
    entry.id = newUuid();
    entry.branch_id = branchId;
    entry.actor_name = signedIn.current_user ? signedIn.current_user->display_name
                                             : signedIn.owner_name;
    entry.action = action;
    entry.details = details;
    entry.created_at = Clock::now();
    audit_logs.append(entry);

    // created_at is left to the backend.
    const QJsonObject row{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("business_id"), *business.business_id},
        {QStringLiteral("branch_id"), entry.branch_id},
        {QStringLiteral("actor_user_id"), session->userId()},
        {QStringLiteral("actor_name"), entry.actor_name},
        {QStringLiteral("action"), entry.action},
        {QStringLiteral("details"), entry.details},
    };
    // The row is copied into the function, since it may run long after this call has returned; the
    // client is held by reference and must still exist then.
    return [&client, row] { return client.insert(QStringLiteral("audit_logs"), row); };
}

void AuditTrail::clear()
{
    audit_logs.clear();
}

} // namespace ledgora
