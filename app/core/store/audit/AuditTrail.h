#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace ledgora {

class AppStore;

// The audit entries of every branch, and the audit writer that the immediate operations call.
class AuditTrail
{
public:
    explicit AuditTrail(AppStore &store);

    // --- state ---
    QList<AuditRecord> audit_logs;

    // --- views ---
    QList<AuditRecord> branchAudit() const;

    // Records one audit entry for the current branch: locally at once, and in the backend through
    // the write queue (behind the write of the change it describes). Nothing happens without a
    // business, a session user or a current branch. Does not notify: the calling operation does.
    void audit(const QString &action, const QString &details);

    // The same entry recorded locally at once, its backend insert handed back instead of queued:
    // for a change the backend may still refuse, whose write stores the entry only once the change
    // has been accepted. Empty (and nothing recorded) where audit() would do nothing.
    using Insert = std::function<QCoro::Task<void>()>;
    Insert auditOnceStored(const QString &action, const QString &details);

    void clear();

private:
    AppStore &m_store;
};

} // namespace ledgora
