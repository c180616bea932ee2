#!/usr/bin/env bash
# Sets up, builds and runs every test: the interface's type check and unit tests, then the
# core's tests and the end-to-end tests of the real window (all through CTest), then the fuzz
# targets for a short while each.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"

cd "$here/ui"
npm run --silent check
npx vitest run

cd "$here/build"
ctest --output-on-failure -j"$(nproc)"

"$here/scripts/fuzz.sh"
