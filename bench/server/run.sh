#!/usr/bin/env bash
# Builds ledgora-backend and bench_server (optimised), starts a throw-away local stack, seeds it
# with seed-demo --scale 50 (about 50,000 sales, 3,000 products), runs the benchmark and stops
# the stack again. Extra arguments go to bench_server (--seconds N, --clients N).
#   LEDGORA_BUILD_DIR  build folder (default <repo>/build; configured RelWithDebInfo when new)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${LEDGORA_BUILD_DIR:-$repo/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ledgora-backend bench_server -j"${LEDGORA_JOBS:-2}" >/dev/null

export LEDGORA_LOCAL_DIR="$(mktemp -d /tmp/ledgora-bench.XXXXXX)"
export LEDGORA_BACKEND_PORT="${LEDGORA_BENCH_BACKEND_PORT:-55621}"
export LEDGORA_PG_PORT="${LEDGORA_BENCH_PG_PORT:-55622}"
export LEDGORA_BUILD_DIR="$build"
chmod 755 "$LEDGORA_LOCAL_DIR"
trap '"$repo/scripts/local-backend" stop >/dev/null 2>&1 || true; rm -rf "$LEDGORA_LOCAL_DIR"' EXIT
"$repo/scripts/local-backend" start >/dev/null
"$repo/scripts/local-backend" seed-demo --scale 50 >/dev/null
while IFS= read -r line; do export "${line?}"; done < <("$repo/scripts/local-backend" env)
"$build/bench/server/bench_server" "$@"
