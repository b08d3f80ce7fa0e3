#!/usr/bin/env bash
# Installs the pinned supabase-js from the lockfile and runs the conformance tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# Required, never skipped: without a recent enough Node.js and npm the run fails, saying so.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "conformance: Node.js 20 or newer and npm are required (node: $(command -v node || echo none)," \
         "npm: $(command -v npm || echo none)); scripts/setup-deps installs them" >&2
    exit 1
fi
major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$major" -lt 20 ]; then
    echo "conformance: Node.js $(node --version) is too old: supabase-js needs 20 or newer;" \
         "scripts/setup-deps installs it" >&2
    exit 1
fi
npm ci --no-audit --no-fund --loglevel=error
exec node --test --test-concurrency=1 ./*.test.mjs
