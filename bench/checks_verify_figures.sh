#!/usr/bin/env bash
# The verify figures and the ratios the targets are stated in, from one run of this script:
# - times: every timed case in one process, five repetitions in random interleaving, the fastest
#   of each, so that a busy machine slows the cases compared alike;
# - peak memory: each case alone in a process of its own, one run (the process's maximum is that
#   run's);
# - memory after six verifies in one process;
# - the plain road beside the check alone again, and its peak memory, with the process narrowed to
#   two and to four of the processors it may run on (taskset), as on a smaller machine or in a
#   container, each in one
#   process as the times above; on a shared machine the ones least busy in the second before are
#   taken, as another program's work on them would count against the road alone.
# Usage: bench/checks_verify_figures.sh [build dir]   (build/release by default)
set -euo pipefail
build="${1:-$(dirname "$0")/../build/release}"
bench="$build/bench/checks_verify_bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
timed='^(BM_DefinitionCheck/lines:(1|3)000000/|BM_Verify/lines:(1|3)000000/bad_every:0/|BM_VerifyEncrypted/lines:1000000/kind:(1|2)/)'
"$bench" --benchmark_filter="$timed" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_format=json >"$out/times.json" 2>/dev/null
narrowed='^(BM_DefinitionCheck/lines:1000000/|BM_Verify/lines:1000000/bad_every:0/)'
# The allowed processors, least busy over a second first.
quiet_cpus() {
  python3 - <<'PY'
import os, time
def idle():
    out = {}
    for line in open("/proc/stat"):
        parts = line.split()
        if parts[0].startswith("cpu") and parts[0] != "cpu":
            values = list(map(int, parts[1:]))
            out[int(parts[0][3:])] = (sum(values), values[3] + values[4])
    return out
a = idle(); time.sleep(1); b = idle()
allowed = os.sched_getaffinity(0)
busy = {c: 1 - (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]) for c in allowed if c in a and c in b}
print(" ".join(str(c) for c in sorted(busy, key=busy.get)))
PY
}
for n in 2 4; do
  read -r -a cpus <<<"$(quiet_cpus)"
  if [ "${#cpus[@]}" -ge "$n" ]; then
    taken="$(IFS=,; echo "${cpus[*]:0:$n}")"
    echo "$taken" >"$out/cpus$n.txt"
    taskset -c "$taken" "$bench" --benchmark_filter="$narrowed" --benchmark_repetitions=5 \
      --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out/cpus$n.json" 2>/dev/null
  fi
done
i=0
for c in "BM_Verify/lines:1000000/bad_every:0/" "BM_VerifyEncrypted/lines:1000000/kind:1/" \
         "BM_VerifyEncrypted/lines:1000000/kind:2/" "BM_RepeatedVerify/lines:1000000/"; do
  i=$((i + 1))
  "$bench" --benchmark_filter="^${c}" --benchmark_min_time=0.01 --benchmark_format=json >"$out/mem$i.json" 2>/dev/null
done
python3 - "$out" <<'PY'
import glob, json, sys
def cases(path):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "iteration":
            yield b["run_name"].replace("/real_time", "").replace("/iterations:1", ""), b
times, mem = {}, {}
for name, b in cases(sys.argv[1] + "/times.json"):
    times[name] = min(times.get(name, b["real_time"]), b["real_time"])
for path in glob.glob(sys.argv[1] + "/mem*.json"):
    for name, b in cases(path):
        mem[name] = b
for name, t in times.items():
    print(f"{name:45s} {t:9.1f} ms (fastest of 5)")
for name, b in mem.items():
    extra = ", ".join(f"{k} {b[k]:.2f}" for k in ("file_MiB", "peak_RSS_MiB", "peak_per_file", "RSS_before_MiB",
                      "RSS_after_first_MiB", "RSS_after_MiB", "RSS_growth_MiB") if k in b)
    print(f"{name:45s} {extra}")
plain = "BM_Verify/lines:1000000/bad_every:0"
aes, cbc = "BM_VerifyEncrypted/lines:1000000/kind:1", "BM_VerifyEncrypted/lines:1000000/kind:2"
check = times['BM_DefinitionCheck/lines:1000000']
print(f"plain road / definition check alone (1,000,000 lines): {times[plain] / check:.2f} ({times[plain]:.0f} / {check:.0f} ms)")
print(f"plain road 3,000,000 / 1,000,000 lines:                {times['BM_Verify/lines:3000000/bad_every:0'] / times[plain]:.2f}")
print(f"plain road peak memory / file:                         {mem[plain]['peak_per_file']:.2f}")
print(f"AES container road / plain road:                       {times[aes] / times[plain]:.2f}")
print(f"AES container road peak memory / container:            {mem[aes]['peak_per_file']:.2f}")
print(f"CBC-style road / plain road:                           {times[cbc] / times[plain]:.2f} ({times[cbc]:.0f} / {times[plain]:.0f} ms)")
r = mem["BM_RepeatedVerify/lines:1000000"]
print(f"resident memory after six verifies - before (MiB):     {r['RSS_growth_MiB']:.1f}")
for n in (2, 4):
    narrowed, peak = {}, 0.0
    try:
        for name, b in cases(f"{sys.argv[1]}/cpus{n}.json"):
            narrowed[name] = min(narrowed.get(name, b["real_time"]), b["real_time"])
            if name == plain:
                peak = max(peak, b.get("peak_per_file", 0.0))
    except FileNotFoundError:
        continue
    check = narrowed["BM_DefinitionCheck/lines:1000000"]
    road = narrowed[plain]
    taken = open(f"{sys.argv[1]}/cpus{n}.txt").read().strip()
    print(f"plain road / definition check alone, {n} processors:    {road / check:.2f} ({road:.0f} / {check:.0f} ms, processors {taken})")
    # The process's peak over its repetitions, all of the same file.
    print(f"plain road peak memory / file, {n} processors:          {peak:.2f}")
PY
