#!/usr/bin/env bash
# Runs each case of the verify benchmark in a process of its own (so the peak memory figure is
# that case's), pinned to one core. Usage: bench/checks_verify_figures.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../build/dev}"
for args in "100000/0" "1000000/0" "100000/10" "1000000/10"; do
  lines="${args%/*}"; bad="${args#*/}"
  taskset -c 0 "$build/bench/checks_verify_bench" \
    --benchmark_filter="BM_Verify/lines:${lines}/bad_every:${bad}/" --benchmark_min_time=1 2>/dev/null | grep BM_
done
