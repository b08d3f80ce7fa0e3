#!/usr/bin/env bash
# Installs the pinned TypeScript compiler from the lockfile and runs the function tests, which
# serve supabase/functions/* under Node against the local stack.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-concurrency=1 ./*.test.mjs
