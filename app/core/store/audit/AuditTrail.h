#pragma once

#include "core/models/Records.h"

#include <QList>
#include <QString>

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

    void clear();

private:
    AppStore &m_store;
};

} // namespace ledgora
