#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (apart from the program's own build) and
# runs each of them through CTest for the given seconds (25 by default), all at once.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-25}"
cmake -S "$here/fuzz" -B "$here/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ \
  -DKR_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$here/build-fuzz" -j"$(nproc)"
cd "$here/build-fuzz"
ctest --output-on-failure -j6
