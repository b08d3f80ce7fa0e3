#!/usr/bin/env bash
# Runs the SQL tests against a fresh, throw-away database:
#   1. creates a database with a random name on the cluster of LEDGORA_DATABASE_URL (superuser),
#   2. applies server/sql/local-auth.sql and supabase/migrations/*.sql in order, each twice, because
#      both are written to be applied again without error,
#   3. installs pgTAP and the test helpers (tests/sql/support/*.sql),
#   4. runs every tests/sql/*.sql file and checks its TAP output (plan met, no "not ok"),
#   5. runs the concurrency checks (tests/sql/races.py), which need committed data and two sessions,
#   6. drops the database, and exits non-zero if anything failed.
#
# For a database set up as a hosted project's (tests/sql/run-hosted-standin.sh):
#   LEDGORA_SQLTEST_PLATFORM     a file the superuser applies once, instead of local-auth.sql
#   LEDGORA_SQLTEST_DEPLOY_USER  the role that owns the database, applies the migrations (twice)
#                                and runs the tests, instead of the superuser
#   LEDGORA_SQLTEST_EXTRA_DIR    a folder of further test files, run by the superuser
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"

if [ -z "${LEDGORA_DATABASE_URL:-}" ]; then
    echo "run-pgtap: LEDGORA_DATABASE_URL is not set." >&2
    echo "run-pgtap: give it a superuser connection to a PostgreSQL 15 cluster with pgTAP, for" >&2
    echo "run-pgtap: example postgresql://postgres@localhost:55432/postgres (scripts/test sets it)." >&2
    exit 2
fi
admin_url="$LEDGORA_DATABASE_URL"
db="ledgora_sqltest_$(date +%s)_$$_${RANDOM}"

# The same connection, pointed at another database. Works for URIs and for key=value strings
# (in the latter a later keyword wins).
url_for_db() {
    case "$1" in
        postgres://*|postgresql://*)
            python3 -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1])
print(u.urlunsplit(p._replace(path="/" + sys.argv[2])))' "$1" "$2" ;;
        *) printf '%s dbname=%s\n' "$1" "$2" ;;
    esac
}
# The same connection as another user.
url_for_user() {
    case "$1" in
        postgres://*|postgresql://*)
            python3 -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1])
host = p.netloc.rsplit("@", 1)[-1]
print(u.urlunsplit(p._replace(netloc=u.quote(sys.argv[2], safe="") + "@" + host)))' "$1" "$2" ;;
        *) printf '%s user=%s\n' "$1" "$2" ;;
    esac
}
platform="${LEDGORA_SQLTEST_PLATFORM:-}"
deploy_user="${LEDGORA_SQLTEST_DEPLOY_USER:-}"
extra_dir="${LEDGORA_SQLTEST_EXTRA_DIR:-}"
admin_test_url="$(url_for_db "$admin_url" "$db")"
test_url="$admin_test_url"
if [ -n "$deploy_user" ]; then
    test_url="$(url_for_user "$admin_test_url" "$deploy_user")"
fi

psql_admin() { psql -X -q -v ON_ERROR_STOP=1 "$admin_url" "$@"; }
psql_admin_test() { PGOPTIONS='--client-min-messages=warning' psql -X -q -v ON_ERROR_STOP=1 "$admin_test_url" "$@"; }
psql_test() { PGOPTIONS='--client-min-messages=warning' psql -X -q -v ON_ERROR_STOP=1 "$test_url" "$@"; }

cleanup() {
    psql_admin -c "drop database if exists \"$db\" with (force)" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [ -n "$deploy_user" ]; then
    psql_admin -c "create database \"$db\" owner \"$deploy_user\"" >/dev/null
else
    psql_admin -c "create database \"$db\"" >/dev/null
fi
echo "# database $db${deploy_user:+ (migrations and tests as $deploy_user)}"

failures=0
fail() {
    echo "not ok - $1"
    failures=$((failures + 1))
}

apply() {
    local file="$1" pass="$2"
    if psql_test -f "$file" >/dev/null; then
        echo "ok - applies ${file#"$repo"/} ($pass)"
    else
        fail "applies ${file#"$repo"/} ($pass)"
        return 1
    fi
}

shopt -s nullglob
migrations=("$repo"/supabase/migrations/*.sql)
if [ ${#migrations[@]} -eq 0 ]; then
    echo "run-pgtap: no migrations under supabase/migrations" >&2
    exit 1
fi

setup_ok=1
if [ -n "$platform" ]; then
    if psql_admin_test -f "$platform" >/dev/null; then
        echo "ok - platform ${platform#"$repo"/}"
    else
        fail "platform ${platform#"$repo"/}"
        setup_ok=0
    fi
fi
for pass in first second; do
    [ -n "$platform" ] || apply "$repo/server/sql/local-auth.sql" "$pass" || setup_ok=0
    for f in "${migrations[@]}"; do
        apply "$f" "$pass" || setup_ok=0
    done
done
if [ $setup_ok -eq 0 ]; then
    echo "run-pgtap: the schema did not apply; no tests were run" >&2
    exit 1
fi

# pgTAP is no trusted extension: the superuser installs it, as the platform does.
psql_admin_test -c "create extension if not exists pgtap" >/dev/null
for f in "$here"/support/*.sql; do
    psql_test -f "$f" >/dev/null
done

# A file passes when psql succeeds, it printed a plan 1..N, N results were reported and none of
# them is "not ok". The extra folder's files run as the superuser (they take other roles).
test_files=("$here"/*.sql)
if [ -n "$extra_dir" ]; then
    test_files+=("$extra_dir"/*.sql)
fi
for f in "${test_files[@]}"; do
    name="${f#"$repo"/}"
    runner=psql_test
    if [ -n "$extra_dir" ] && [ "$(dirname "$f")" = "$extra_dir" ]; then
        runner=psql_admin_test
    fi
    out="$($runner -t -A -f "$f" 2>&1)" && status=0 || status=$?
    plan="$(printf '%s\n' "$out" | sed -n 's/^1\.\.\([0-9][0-9]*\)$/\1/p' | head -n1)"
    ran="$(printf '%s\n' "$out" | grep -cE '^(not )?ok [0-9]+' || true)"
    failed="$(printf '%s\n' "$out" | grep -cE '^not ok [0-9]+' || true)"
    if [ "$status" -ne 0 ] || [ -z "$plan" ] || [ "$plan" != "$ran" ] || [ "$failed" -ne 0 ]; then
        printf '%s\n' "$out" | grep -vE '^ok [0-9]+' | sed 's/^/    /'
        fail "$name (psql exit $status, plan ${plan:-missing}, ran $ran, failed $failed)"
    else
        echo "ok - $name ($ran tests)"
    fi
done

if python3 "$here/races.py" "$test_url"; then
    echo "ok - concurrent tills and repayments"
else
    fail "concurrent tills and repayments"
fi

if [ $failures -ne 0 ]; then
    echo "# $failures failure(s)"
    exit 1
fi
echo "# all SQL tests passed"
