#include "Migrate.h"

#include "Crypto.h"
#include "DbPool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ledgora {

namespace fs = std::filesystem;

namespace {

// Same key for every migrate run: two runs at once wait for each other instead of racing.
constexpr long long kMigrateLockKey = 0x4c6564676f7261; // "Ledgora"

const char *kBootstrapSql = R"SQL(
create schema if not exists ledgora_local;
revoke all on schema ledgora_local from public;
comment on schema ledgora_local is
    'Private state of the local ledgora-backend server; never exposed over REST.';
create table if not exists ledgora_local.applied_migrations (
    name text primary key,
    checksum text not null,
    applied_at timestamptz not null default now()
);
)SQL";

// Needs auth.users, so it runs after local-auth.sql.
const char *kLocalSchemaSql = R"SQL(
create table if not exists ledgora_local.sessions (
    id uuid primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    -- how the session began: 'password' or 'otp' (an e-mailed code; counts as a recovery
    -- session, which may set a new password without the current one)
    auth_method text not null,
    authenticated_at timestamptz not null default now(),
    created_at timestamptz not null default now(),
    refreshed_at timestamptz
);
create index if not exists sessions_user_id_idx on ledgora_local.sessions (user_id);

-- Only a digest of each refresh token is kept; the token itself exists only at the client.
create table if not exists ledgora_local.refresh_tokens (
    token_hash text primary key,
    session_id uuid not null references ledgora_local.sessions (id) on delete cascade,
    revoked boolean not null default false,
    created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_id_idx on ledgora_local.refresh_tokens (session_id);

-- One pending e-mailed code per user and purpose; a new send replaces the old one.
create table if not exists ledgora_local.one_time_codes (
    user_id uuid not null references auth.users (id) on delete cascade,
    purpose text not null check (purpose in ('signup', 'recovery')),
    code_hash text not null,
    expires_at timestamptz not null,
    failed_attempts integer not null default 0,
    created_at timestamptz not null default now(),
    primary key (user_id, purpose)
);

-- Wrong codes per account, whatever code they were meant for: a new code does not start the
-- count again, so six digits cannot be guessed slowly by asking for a fresh code each minute.
-- After kMaxCodeFailuresPerHour within an hour the account's code checks wait an hour, and the
-- next message to the address says so.
create table if not exists ledgora_local.code_check_failures (
    user_id uuid primary key references auth.users (id) on delete cascade,
    window_started_at timestamptz not null default now(),
    failures integer not null default 0,
    paused_until timestamptz,
    notice_due boolean not null default false
);

-- Every message the server sends. With SMTP settings the sender also delivers it.
create table if not exists ledgora_local.outbox (
    id bigserial primary key,
    to_address text not null,
    subject text not null,
    body text not null,
    created_at timestamptz not null default now(),
    sent_at timestamptz,
    send_attempts integer not null default 0,
    last_error text
);
create index if not exists outbox_to_address_idx on ledgora_local.outbox (to_address, id desc);

-- The server's login role (made in local-auth.sql) keeps its sessions, codes and mail here.
do $$
begin
    if exists (select 1 from pg_roles where rolname = 'ledgora_api') then
        grant usage on schema ledgora_local to ledgora_api;
        grant select, insert, update, delete on ledgora_local.sessions, ledgora_local.refresh_tokens,
            ledgora_local.one_time_codes, ledgora_local.outbox,
            ledgora_local.code_check_failures to ledgora_api;
        grant usage, select on sequence ledgora_local.outbox_id_seq to ledgora_api;
    end if;
end
$$;
)SQL";

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Applies one file unless it is recorded with the same checksum. `reapplyWhenChanged` is for
// the auth schema, which is written to be applied again; a changed migration is reported and
// left alone, as a hosted project would never re-run it either.
bool applyFile(pqxx::connection &conn,
               const std::string &name,
               const std::string &sql,
               bool reapplyWhenChanged,
               std::ostream &out)
{
    const std::string checksum = crypto::sha256Hex(sql);
    {
        pqxx::nontransaction tx(conn);
        auto r = tx.exec_params("select checksum from ledgora_local.applied_migrations where name = $1",
                                name);
        if (!r.empty()) {
            if (r[0][0].as<std::string>() == checksum)
                return false;
            if (!reapplyWhenChanged) {
                out << "warning: " << name
                    << " changed after it was applied; it is not applied again "
                       "(recreate the local stack to start from scratch)\n";
                return false;
            }
        }
    }
    pqxx::work tx(conn);
    try {
        tx.exec(sql);
    } catch (const pqxx::sql_error &e) {
        throw std::runtime_error(name + ": " + e.what());
    }
    tx.exec_params("insert into ledgora_local.applied_migrations (name, checksum) values ($1, $2) "
                   "on conflict (name) do update set checksum = excluded.checksum, applied_at = now()",
                   name,
                   checksum);
    tx.commit();
    out << "applied " << name << "\n";
    return true;
}

} // namespace

void createLocalSchema(pqxx::connection &conn)
{
    pqxx::work tx(conn);
    tx.exec(kLocalSchemaSql);
    tx.commit();
}

int runMigrations(const Settings &settings, std::ostream &out)
{
    auto conn = DbPool::connect(settings.databaseUrl);
    {
        pqxx::nontransaction tx(*conn);
        tx.exec("select pg_advisory_lock(" + std::to_string(kMigrateLockKey) + ")");
    }
    {
        pqxx::work tx(*conn);
        tx.exec(kBootstrapSql);
        tx.commit();
    }
    int applied = 0;
    applied += applyFile(*conn, "local-auth.sql", readFile(settings.authSqlPath), true, out);
    createLocalSchema(*conn);

    std::vector<fs::path> files;
    if (fs::is_directory(settings.migrationsDir)) {
        for (const auto &entry : fs::directory_iterator(settings.migrationsDir))
            if (entry.is_regular_file() && entry.path().extension() == ".sql")
                files.push_back(entry.path());
    } else {
        out << "warning: no migrations folder at " << settings.migrationsDir << "\n";
    }
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
        applied += applyFile(*conn, file.filename().string(), readFile(file), false, out);

    {
        pqxx::nontransaction tx(*conn);
        tx.exec("select pg_advisory_unlock(" + std::to_string(kMigrateLockKey) + ")");
    }
    out << (applied ? "migrations done\n" : "database is up to date\n");
    return applied;
}

} // namespace ledgora
