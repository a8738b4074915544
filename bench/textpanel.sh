#!/usr/bin/env bash
# Times the text panel on the real window, offscreen: paste prose, encode and
# show it, paste its base64, decode and show it (textpanel-bench), with the
# peak memory of the run. For comparison it then runs the same steps on
# smaller texts with Qt's own layout in both boxes, whose time grows with
# the square of the base64 line's length.
#
# Usage: bench/textpanel.sh [BUILD_DIR] [KIB]
#   BUILD_DIR  a configured and built tree (default: build/test)
#   KIB        size of the prose in KiB (default: 10240)
# KESTRIX_BENCH_QT_KIB lists the sizes for Qt's own layout (default:
# "64 128 256"; empty: skip).
# Exits 0 when every run decoded the prose back, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/test}
kib=${2:-10240}
qt_kib=${KESTRIX_BENCH_QT_KIB-64 128 256}
bench=$(realpath "$build/bench/textpanel-bench" 2>/dev/null || true)
if [[ -z $bench || ! -x $bench ]]; then
  echo "textpanel.sh: no textpanel-bench in $build/bench; build the project first" >&2
  exit 2
fi
[[ -x /usr/bin/time ]] || { echo "textpanel.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

# run ARGS...: the steps, then the peak resident memory.
run() {
  /usr/bin/time -o "$runtime/time" -f 'peak memory %M KiB' "$bench" "$@" 2>"$runtime/err" ||
    { cat "$runtime/err" >&2; return 1; }
  grep -v 'propagateSizeHints' "$runtime/err" >&2 || true
  cat "$runtime/time"
}

echo "== the program's layout"
run --kib "$kib"
for size in $qt_kib; do
  echo "== Qt's own layout"
  run --kib "$size" --plain-layout
done
