#!/usr/bin/env bash
# The SQL tests on a database set up as a hosted project's: a throw-away PostgreSQL cluster whose
# only superuser is supabase_admin, with the platform's roles and grants (tests/sql/hosted/
# platform.sql). The migrations are applied twice in a row by the non-superuser deploying role
# postgres, as `supabase db push` would do on a second push; then the access matrix, the procedure
# tests and the concurrency checks run as that role, and tests/sql/hosted/checks as the platform.
#
# The cluster listens on a socket only, in a private temporary folder, so it takes no TCP port.
# Run as root it belongs to the postgres system user (PostgreSQL refuses root).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

pg_bin() {
    local name="$1"
    if [ -x "/usr/lib/postgresql/15/bin/$name" ]; then
        echo "/usr/lib/postgresql/15/bin/$name"
    elif command -v pg_config >/dev/null && [ -x "$(pg_config --bindir)/$name" ]; then
        echo "$(pg_config --bindir)/$name"
    else
        command -v "$name" || { echo "run-hosted-standin: PostgreSQL's $name was not found" >&2; exit 2; }
    fi
}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

work="$(mktemp -d "${TMPDIR:-/tmp}/ledgora-hosted-standin.XXXXXX")"
data="$work/data"
socket="$work/socket"
port=5432
mkdir -p "$data" "$socket"
chmod 700 "$work" "$data" "$socket"
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$work"
fi

cleanup() {
    as_owner "$(pg_bin pg_ctl)" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

as_owner "$(pg_bin initdb)" -D "$data" -U supabase_admin -E UTF8 --no-locale --auth-local=trust \
    --auth-host=reject >"$work/initdb.log" 2>&1 \
    || { cat "$work/initdb.log" >&2; exit 1; }
cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$socket'
port = $port
timezone = 'UTC'
fsync = off
EOF
as_owner "$(pg_bin pg_ctl)" -D "$data" -l "$work/postgres.log" -w -t 60 start >/dev/null \
    || { tail -n 20 "$work/postgres.log" >&2; exit 1; }

# The roles are the cluster's: made once here, so that the first database already finds them.
admin_url="host=$socket port=$port user=supabase_admin dbname=postgres"
psql -X -q -v ON_ERROR_STOP=1 "$admin_url" -f "$here/hosted/platform.sql" >/dev/null

LEDGORA_DATABASE_URL="$admin_url" \
LEDGORA_SQLTEST_PLATFORM="$here/hosted/platform.sql" \
LEDGORA_SQLTEST_DEPLOY_USER=postgres \
LEDGORA_SQLTEST_EXTRA_DIR="$here/hosted/checks" \
    bash "$here/run-pgtap.sh"
