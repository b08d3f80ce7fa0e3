#!/usr/bin/env bash
# Installs the pinned supabase-js from the lockfile and runs the conformance tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-concurrency=1 ./*.test.mjs
