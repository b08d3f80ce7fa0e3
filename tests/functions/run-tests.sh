#!/usr/bin/env bash
# Installs the pinned TypeScript compiler from the lockfile and runs the function tests, which
# serve supabase/functions/* under Node against the local stack.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "functions: node and npm are needed for the TypeScript function tests; run scripts/setup-deps." >&2
    exit 1
fi
npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-concurrency=1 ./*.test.mjs
