#!/usr/bin/env bash
# Bundles the play-generation benchmark with the interface's bundler and runs it under Node.
# KR_BENCH_GNUBG_POSITIONS sets how many corpus positions gnubg generates for (default 300).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$here/../../ui"
npx rolldown "$here/plays.ts" --platform node --format esm --file "$out/plays.mjs" >/dev/null
KR_BENCH_DIR="$here" node "$out/plays.mjs"
