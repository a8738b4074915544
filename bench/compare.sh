#!/usr/bin/env bash
# Times convert-bench (one real conversion job, file to file) against
# coreutils base64 on the same random data, checks that the outputs are
# identical and prints the time ratios and the peak memory.
#
# Usage: bench/compare.sh [BUILD_DIR] [HYPERFINE_RUNS]
#   BUILD_DIR       a configured and built tree (default: build/test)
#   HYPERFINE_RUNS  timed runs per command (default: 3)
# KESTRIX_BENCH_MIB sets the data size in MiB (default: 1024).
# Exits 0 when every target is met, 1 when one is missed, 2 on a setup
# problem or differing outputs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/test}
runs=${2:-3}
mib=${KESTRIX_BENCH_MIB:-1024}
bench=$(realpath "$build/bench/convert-bench" 2>/dev/null || true)
if [[ -z $bench || ! -x $bench ]]; then
  echo "compare.sh: no convert-bench in $build/bench; build the project first" >&2
  exit 2
fi
for tool in hyperfine base64 cmp awk; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

# Memory-backed when possible, so that the disk does not set the pace.
base=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work=$(mktemp -d "$base/kestrix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/ours" "$work/theirs"
q() { printf '%q' "$1"; }

echo "== $mib MiB of random data in $work"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/data"

# Peak resident memory of one run, in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
# Mean time of the named command in a hyperfine CSV export.
mean_of() { awk -F, -v name="$2" 'NR > 1 && $1 == name { print $2 }' "$1"; }

echo "== encode"
hyperfine --runs "$runs" --warmup 1 --export-csv "$work/encode.csv" \
  -n convert-bench "$(q "$bench") encode $(q "$work/ours") $(q "$work/data")" \
  -n "base64 -w0" "base64 -w0 $(q "$work/data") > $(q "$work/theirs/data.enc")"
cmp "$work/ours/data.enc" "$work/theirs/data.enc" || { echo "encoded outputs differ" >&2; exit 2; }
encode_kib=$(peak_kib "$bench" encode "$work/ours" "$work/data")
mv "$work/ours/data.enc" "$work/data.enc"
rm "$work/theirs/data.enc"

echo "== decode"
hyperfine --runs "$runs" --warmup 1 --export-csv "$work/decode.csv" \
  -n convert-bench "$(q "$bench") decode $(q "$work/ours") $(q "$work/data.enc")" \
  -n "base64 -d" "base64 -d $(q "$work/data.enc") > $(q "$work/theirs/data")"
cmp "$work/ours/data" "$work/data" || { echo "decoded output differs from the data" >&2; exit 2; }
cmp "$work/theirs/data" "$work/data" || { echo "base64 -d output differs from the data" >&2; exit 2; }
decode_kib=$(peak_kib "$bench" decode "$work/ours" "$work/data.enc")

echo "== results ($mib MiB, outputs identical)"
status=0
report() { # label ours theirs limit
  local verdict
  verdict=$(awk -v a="$2" -v b="$3" -v l="$4" 'BEGIN { r = a / b; printf "%.3fx (%.3f s vs %.3f s), target <= %sx: %s", r, a, b, l, (r <= l ? "met" : "MISSED") }')
  echo "$1: $verdict"
  [[ $verdict == *MISSED ]] && status=1
  return 0
}
report "encode time ratio" "$(mean_of "$work/encode.csv" convert-bench)" "$(mean_of "$work/encode.csv" "base64 -w0")" 0.9
report "decode time ratio" "$(mean_of "$work/decode.csv" convert-bench)" "$(mean_of "$work/decode.csv" "base64 -d")" 0.7
for pair in "encode:$encode_kib" "decode:$decode_kib"; do
  kib=${pair#*:}
  verdict=met
  ((kib > 32 * 1024)) && { verdict=MISSED; status=1; }
  awk -v n="${pair%%:*}" -v k="$kib" -v v="$verdict" \
    'BEGIN { printf "%s peak memory: %.1f MiB, target <= 32 MiB: %s\n", n, k / 1024, v }'
done
exit "$status"
