#pragma once

#include <QString>

namespace ledgora {

// The database's own time to produce the owner's workspace as JSON: for the business owned by
// `ownerEmail`, one statement per table the load reads (`json_agg` of the same rows), run one after
// another over libpq on `databaseUrl` and read to the end. The baseline of the workspace load.
struct DatabaseJsonTime
{
    double ms = 0;
    qint64 bytes = 0; // JSON text received
    int statements = 0;
};

// Throws std::runtime_error when the database cannot be reached or the business is not found.
DatabaseJsonTime databaseWorkspaceJson(const QString &databaseUrl, const QString &ownerEmail);

} // namespace ledgora
