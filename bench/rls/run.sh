#!/usr/bin/env bash
# Row-security benchmark (run by hand; not part of ctest).
#
# Seeds a throw-away database with one business of 50,000 sales (150,000 lines) beside nine
# businesses of 5,000 sales each, then times the owner's full read of `sales` and `sale_items`
# under row security against the same reads as the superuser. Target: row security costs at
# most 1.3 times the unprotected read.
#
#   LEDGORA_DATABASE_URL=postgresql://postgres@localhost:55432/postgres bench/rls/run.sh [RUNS]
#
# LEDGORA_DATABASE_URL: a superuser connection to a PostgreSQL 15 cluster (`scripts/local-backend
# env` prints the local stack's). RUNS: measurements per read (default 7); medians are reported.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
runs="${1:-7}"

if [ -z "${LEDGORA_DATABASE_URL:-}" ]; then
    echo "bench/rls: set LEDGORA_DATABASE_URL to a superuser connection string" >&2
    exit 2
fi
db="ledgora_bench_rls_$(date +%s)_$$"
case "$LEDGORA_DATABASE_URL" in
    postgres://*|postgresql://*)
        url="$(python3 -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1]); print(u.urlunsplit(p._replace(path="/" + sys.argv[2])))' \
              "$LEDGORA_DATABASE_URL" "$db")" ;;
    *) url="$LEDGORA_DATABASE_URL dbname=$db" ;;
esac

run_psql() { PGOPTIONS='--client-min-messages=warning' psql -X -q -v ON_ERROR_STOP=1 "$@"; }

run_psql "$LEDGORA_DATABASE_URL" -c "create database \"$db\"" >/dev/null
trap 'run_psql "$LEDGORA_DATABASE_URL" -c "drop database if exists \"$db\" with (force)" >/dev/null 2>&1 || true' EXIT

run_psql "$url" -f "$repo/server/sql/local-auth.sql" >/dev/null
for f in "$repo"/supabase/migrations/*.sql; do
    run_psql "$url" -f "$f" >/dev/null
done

start=$(date +%s)
run_psql "$url" -f "$here/seed.sql" >/dev/null
echo "seeded in $(( $(date +%s) - start )) s"

PGOPTIONS='--client-min-messages=notice' psql -X -q -v ON_ERROR_STOP=1 -v runs="$runs" "$url" \
    -f "$here/measure.sql"
