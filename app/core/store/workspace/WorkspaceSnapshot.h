#pragma once

#include "core/models/Records.h"
#include "core/store/sync/WorkspaceData.h"

#include <QList>
#include <QString>

#include <optional>

namespace ledgora {

// The lists of a business that a full load reads (branches are read with the business).
using BusinessData = WorkspaceData;

// Everything one full load found: the signed-in user's business, role and branch, and every
// record of the business. A load reads into a fresh snapshot, and WorkspaceStore::apply() puts it
// into the store's parts in one go.
struct WorkspaceSnapshot
{
    std::optional<QString> ownerName; // absent for an employee: the store's value stays
    QString ownerEmail;
    QString businessName;
    QString businessType;
    QString businessAddress;
    CurrencyOption currency;
    QString businessId;
    int autoLockMinutes = 10;
    QList<BranchRecord> branches;
    SessionUser user;
    QString activeBranchId;
    BusinessData data;
    // What the next refresh starts from: the watermark taken before the first read, where each row
    // sits, and who the lists were read for.
    SyncIndex index;
    sync::Identity identity;
};

} // namespace ledgora
