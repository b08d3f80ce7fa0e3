#!/usr/bin/env bash
# "Complete sale" until refreshed, at a new shop (seed-demo at scale 1) and at a large one
# (--scale 50, ~50,000 sales), in the same run: two throw-away stacks side by side, the benchmark
# against each in turn (alternating rounds), then the ratio of the medians. Target: at most 1.5x.
#
#   bench/checkout/compare-scales.sh BUILD_DIR [ROUNDS] [SALES_PER_ROUND]
#
# BUILD_DIR holds server/ledgora-backend and bench/checkout/bench_checkout (a Release build).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: compare-scales.sh BUILD_DIR [ROUNDS] [SALES_PER_ROUND]}" && pwd)"
rounds="${2:-3}"
sales="${3:-10}"
work="$(mktemp -d "${TMPDIR:-/tmp}/ledgora-checkout-bench.XXXXXX")"
chmod 755 "$work" # the database server runs as its own user and must reach the stacks' folders

stack() { # stack NAME PORT_BASE COMMAND...
  local name="$1" base="$2"
  shift 2
  LEDGORA_LOCAL_DIR="$work/$name" LEDGORA_BACKEND_PORT="$base" LEDGORA_PG_PORT="$((base + 1))" \
    LEDGORA_BUILD_DIR="$build" "$repo/scripts/local-backend" "$@"
}
cleanup() {
  stack small 59461 stop >/dev/null 2>&1 || true
  stack large 59471 stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

stack small 59461 start >/dev/null
stack large 59471 start >/dev/null
echo "seeding the demo business at scale 1 and scale 50 (a few minutes)..." >&2
stack small 59461 seed-demo >"$work/small-logins"
stack large 59471 seed-demo --scale 50 >"$work/large-logins"

measure() { # measure NAME PORT_BASE -> median ms of one round
  local name="$1" base="$2" out
  out="$(
    while IFS= read -r line; do export "${line?}"; done < <(stack "$name" "$base" env)
    "$build/bench/checkout/bench_checkout" --logins "$work/$name-logins" --sales "$sales" 2>/dev/null
  )"
  echo "$out" | grep -v '^MEDIAN_MS' | sed "s/^/  [$name] /" >&2
  echo "$out" | sed -n 's/^MEDIAN_MS //p'
}

small=()
large=()
for ((round = 1; round <= rounds; round++)); do
  small+=("$(measure small 59461)")
  large+=("$(measure large 59471)")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m_small="$(median "${small[@]}")"
m_large="$(median "${large[@]}")"
awk -v s="$m_small" -v l="$m_large" 'BEGIN {
  r = l / s
  printf "complete sale until refreshed: scale 1 median %.1f ms, scale 50 median %.1f ms: %.2fx (target <= 1.5x) %s\n",
         s, l, r, (r <= 1.5 ? "met" : "MISSED")
}'
