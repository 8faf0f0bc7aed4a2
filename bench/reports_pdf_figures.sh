#!/usr/bin/env bash
# The error list's PDF figures of two builds side by side, from one run of this script: each case
# in a process of its own (its peak memory is that case's), the two builds in turns, and the ratios
# the targets are stated in.
# Usage: bench/reports_pdf_figures.sh BEFORE_BUILD [AFTER_BUILD]   (AFTER_BUILD: build/release)
# BEFORE_BUILD is a release build of the program as it was, with bench/reports_pdf_export_bench.cpp
# copied into its bench folder (the benchmark uses only calls both have).
set -euo pipefail
before="${1:?usage: $0 BEFORE_BUILD [AFTER_BUILD]}"
after="${2:-$(dirname "$0")/../build/release}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for n in 10000 100000; do
  for side in before after; do
    build="$before"
    [ "$side" = after ] && build="$after"
    "$build/bench/reports_pdf_export_bench" --benchmark_filter="findings:$n/" --benchmark_format=json \
      >"$out/$side-$n.json" 2>/dev/null
  done
done
python3 - "$out" <<'PY'
import json, sys
def case(side, n):
    for b in json.load(open(f"{sys.argv[1]}/{side}-{n}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration":
            return b
b10, a10, b100, a100 = case("before", 10000), case("after", 10000), case("before", 100000), case("after", 100000)
print(f"{'case':32s} {'pages':>6s} {'seconds':>9s} {'pages/s':>9s} {'KB/page':>9s} {'peak MiB':>9s} {'prepare s':>9s}")
for name, b in (("before, 10,000 findings", b10), ("after, 10,000 findings", a10),
                ("before, 100,000 findings", b100), ("after, 100,000 findings", a100)):
    print(f"{name:32s} {b['pages']:6.0f} {b['seconds']:9.2f} {b['pages_per_s']:9.2f} {b['KB_per_page']:9.1f} "
          f"{b['peak_RSS_MiB']:9.1f} {b['prepare_s']:9.3f}")
print(f"pages per second, 10,000 findings, after / before:   {a10['pages_per_s'] / b10['pages_per_s']:.1f}")
print(f"peak memory, 1,450 pages (MiB), before / after:      {b100['peak_RSS_MiB']:.0f} / {a100['peak_RSS_MiB']:.0f}")
print(f"peak memory after, 1,450 / 146 pages:                {a100['peak_RSS_MiB'] / a10['peak_RSS_MiB']:.2f}")
print(f"peak over the laid-out report after (MiB), 146 / 1,450 pages: "
      f"{a10['peak_RSS_MiB'] - a10['RSS_prepared_MiB']:.0f} / {a100['peak_RSS_MiB'] - a100['RSS_prepared_MiB']:.0f}")
print(f"file size per page, 10,000 findings, after / before: {a10['KB_per_page'] / b10['KB_per_page']:.3f}")
print(f"file size per page, 100,000 findings, after / before: {a100['KB_per_page'] / b100['KB_per_page']:.3f}")
PY
