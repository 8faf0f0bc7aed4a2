#!/usr/bin/env bash
# The verify figures: each case of checks_verify_bench in a process of its own (so that its peak
# memory is its own), then the ratios the targets are stated in. Usage:
#   bench/checks_verify_figures.sh [build dir]     (build dir: build/release for figures)
set -euo pipefail
build="${1:-$(dirname "$0")/../build/release}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cases=(
  "BM_DefinitionCheck/lines:1000000/" "BM_DefinitionCheck/lines:3000000/"
  "BM_Verify/lines:1000000/bad_every:0/" "BM_Verify/lines:3000000/bad_every:0/"
  "BM_Verify/lines:1000000/bad_every:10/"
  "BM_VerifyEncrypted/lines:1000000/kind:1/" "BM_VerifyEncrypted/lines:1000000/kind:2/"
  "BM_RepeatedVerify/lines:1000000/"
)
i=0
for c in "${cases[@]}"; do
  i=$((i + 1))
  reps=3
  [[ "$c" == BM_RepeatedVerify* ]] && reps=1
  "$build/bench/checks_verify_bench" --benchmark_filter="^${c}" --benchmark_repetitions=$reps \
    --benchmark_format=json >"$out/$i.json" 2>/dev/null
done
python3 - "$out" <<'PY'
import glob, json, sys
runs = {}
for path in sorted(glob.glob(sys.argv[1] + "/*.json")):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].replace("/real_time", "").replace("/iterations:1", "")
        best = runs.get(name)
        if best is None or b["real_time"] < best["real_time"]:
            runs[name] = b
for name, b in runs.items():
    extra = ", ".join(f"{k} {b[k]:.2f}" for k in ("file_MiB", "peak_RSS_MiB", "peak_per_file",
                      "RSS_before_MiB", "RSS_after_first_MiB", "RSS_after_MiB", "RSS_growth_MiB") if k in b)
    print(f"{name:45s} {b['real_time']:9.1f} ms  {extra}")
t = lambda n: runs[n]["real_time"]
check1, plain1 = "BM_DefinitionCheck/lines:1000000", "BM_Verify/lines:1000000/bad_every:0"
print(f"plain road / definition check alone (1,000,000 lines): {t(plain1) / t(check1):.2f}")
print(f"plain road 3,000,000 / 1,000,000 lines:                {t('BM_Verify/lines:3000000/bad_every:0') / t(plain1):.2f}")
print(f"plain road peak memory / file:                         {runs[plain1]['peak_per_file']:.2f}")
print(f"AES container road / plain road:                       {t('BM_VerifyEncrypted/lines:1000000/kind:1') / t(plain1):.2f}")
print(f"AES container road peak memory / container:            {runs['BM_VerifyEncrypted/lines:1000000/kind:1']['peak_per_file']:.2f}")
print(f"CBC-style road / plain road:                           {t('BM_VerifyEncrypted/lines:1000000/kind:2') / t(plain1):.2f}")
r = runs["BM_RepeatedVerify/lines:1000000"]
print(f"resident memory after six verifies - before (MiB):     {r['RSS_growth_MiB']:.1f}")
PY
