#!/usr/bin/env bash
# The assistant's answer time on the demo business at --scale 50 (about 50,000 sales, 3,000
# products): builds ledgora-backend, starts a throw-away local stack, seeds it, and asks
# business-ai-assistant each benchmark question many times as the owner (bench_assistant.mjs
# prints the figures). The target: every question answered within 300 ms from the records.
#   LEDGORA_BUILD_DIR             build folder (default <repo>/build; configured RelWithDebInfo when new)
#   LEDGORA_BENCH_BACKEND_PORT    ports of the throw-away stack (default 55631 and 55632)
#   LEDGORA_BENCH_PG_PORT
# Extra arguments go to bench_assistant.mjs (--rounds N).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${LEDGORA_BUILD_DIR:-$repo/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ledgora-backend -j"${LEDGORA_JOBS:-2}" >/dev/null

export LEDGORA_LOCAL_DIR="$(mktemp -d /tmp/ledgora-bench-assistant.XXXXXX)"
export LEDGORA_BACKEND_PORT="${LEDGORA_BENCH_BACKEND_PORT:-55631}"
export LEDGORA_PG_PORT="${LEDGORA_BENCH_PG_PORT:-55632}"
export LEDGORA_BUILD_DIR="$build"
chmod 755 "$LEDGORA_LOCAL_DIR"
trap '"$repo/scripts/local-backend" stop >/dev/null 2>&1 || true; rm -rf "$LEDGORA_LOCAL_DIR"' EXIT
"$repo/scripts/local-backend" start >/dev/null
logins="$("$repo/scripts/local-backend" seed-demo --scale 50)"
while IFS= read -r line; do export "${line?}"; done < <("$repo/scripts/local-backend" env)
export LEDGORA_BENCH_OWNER_EMAIL="$(awk '$1 == "owner" {print $2}' <<<"$logins")"
export LEDGORA_BENCH_OWNER_PASSWORD="$(awk '$1 == "owner" {print $3}' <<<"$logins")"
export LEDGORA_BENCH_PSQL="$(command -v psql || echo /usr/lib/postgresql/15/bin/psql)"
node "$repo/bench/assistant/bench_assistant.mjs" "$@"
