#pragma once

#include "core/store/workspace/WorkspaceSnapshot.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

namespace ledgora {

class BackendClient;

// Reads a whole workspace from the backend into a snapshot, touching no store: which business
// the signed-in user belongs to, in which role and branch, and every record of that business.
// Failures are raised unchanged (a missing business or membership as an AppError).
class WorkspaceLoader
{
public:
    explicit WorkspaceLoader(BackendClient &client);

    // The workspace of the signed-in user `userId`; `sessionEmail` is the session's address.
    QCoro::Task<WorkspaceSnapshot> load(QString userId, QString sessionEmail);
    // Reads every table of the business in full (in pages by key), the selects running side by
    // side.
    QCoro::Task<BusinessData> loadBusinessData(QString businessId);

    // The business row's fields (name, type, address, lock period, currency, id) into `into`.
    static void readBusinessRow(const QJsonObject &business, WorkspaceSnapshot &into);

private:
    BackendClient &m_client;
};

} // namespace ledgora
