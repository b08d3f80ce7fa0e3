#pragma once

#include "Config.h"

#include <pqxx/pqxx>

#include <ostream>

namespace ledgora {

// The server's own tables (sessions, refresh tokens, one-time codes, outbox, applied
// migrations) in schema ledgora_local, which no request role can reach. Idempotent.
void createLocalSchema(pqxx::connection &conn);

// Applies local-auth.sql (again whenever it changed; it is written to be re-run), the server's
// own schema, then every migration in name order that is not yet recorded. Each file runs in its
// own transaction. Returns the number of files applied. Progress lines go to `out`.
int runMigrations(const Settings &settings, std::ostream &out);

} // namespace ledgora
