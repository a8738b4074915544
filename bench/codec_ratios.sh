#!/usr/bin/env bash
# Runs codec-bench once and prints each path's speed as a multiple of Qt's
# (QByteArray::toBase64 / fromBase64) on the same 64 MiB buffer, with memcpy
# of that buffer for scale, and our speed targets beside them.
# Usage: bench/codec_ratios.sh [path/to/codec-bench] [extra benchmark flags]
set -euo pipefail
bench=${1:-build/bench/codec-bench}
shift || true
if [[ ! -x $bench ]]; then
  echo "codec-bench not found at $bench (build the codec-bench target first)" >&2
  exit 1
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_format=json "$@" >"$json"
python3 - "$json" <<'PY'
import json, sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
speed = {}
for r in runs:
    if r.get("error_occurred") or r.get("run_type", "iteration") != "iteration":
        continue
    name = r["name"].removesuffix("/real_time")
    speed[name] = r["bytes_per_second"]

targets = {"encode": 3, "decode_clean": 15, "decode_wrapped76": 5}
for group, target in targets.items():
    qt = speed.get(group + "/qt")
    if not qt:
        continue
    print(f"{group}: qt {qt / 1e9:.3f} GB/s (target: at least {target}x qt)")
    # Paths run slowest first; the last one is what the program uses here.
    paths = [n for n in speed if n.startswith(group + "/") and n != group + "/qt"]
    for name in paths:
        ratio = speed[name] / qt
        verdict = ""
        if name == paths[-1]:
            verdict = "  in use: " + ("meets target" if ratio >= target else "MISSES target")
        print(f"  {name.split('/', 1)[1]:<8} {speed[name] / 1e9:7.3f} GB/s  {ratio:6.1f}x qt{verdict}")
if "memcpy" in speed:
    print(f"memcpy: {speed['memcpy'] / 1e9:.3f} GB/s")
PY
