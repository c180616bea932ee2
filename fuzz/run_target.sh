#!/usr/bin/env bash
# Runs one fuzz target for a fixed time: from its seed corpus in the repository, adding what it
# finds to a working corpus in the build folder (the seeds stay as they are). A crash leaves its
# input in the build folder's runs/ and fails the test with the sanitizer's report.
# Usage: run_target.sh TARGET SEEDS WORKDIR SECONDS MAX_LEN
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="$4" max_len="$5"
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
