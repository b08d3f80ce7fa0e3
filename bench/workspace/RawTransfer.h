#pragma once

#include <QCoroTask>
#include <QString>

namespace ledgora {

class BackendClient;

// What the raw transfer fetched: rows per request kind, for the report.
struct RawTransferCount
{
    qsizetype requests = 0; // selects issued (each selectAll counts once, whatever its pages)
    qsizetype rows = 0;
};

// The owner's workspace load without the store: the same reads (the businesses, the watermark,
// the business row again, then the same tables, filters, orders and pages, the returns and their
// items included), issued in the same order, read the same way (the large tables in key ranges
// side by side, sales and their lines page by page) and awaited in the same order, each parsed
// from JSON by the client, but no record is built from any row. userId is the signed-in user's
// id.
QCoro::Task<RawTransferCount> rawWorkspaceTransfer(BackendClient &client, QString userId);

} // namespace ledgora
