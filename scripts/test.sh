#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. RelWithDebInfo build and unit tests (build/test)
#   2. the built program end to end on Xvfb (tests/e2e/e2e.sh)
#   3. the Windows resources compiled with MinGW's windres
#   4. AddressSanitizer + UndefinedBehaviorSanitizer build, unit tests and
#      end to end again (build/asan)
#   5. the codec's libFuzzer target for 60 s, built with clang (build/fuzz)
# Any failure of any stage fails the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)
root=$PWD
started=$SECONDS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

stage() { printf '\n== %s (at %d s)\n' "$*" "$((SECONDS - started))"; }

stage "build and unit tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure --no-tests=error -j "$jobs"

stage "end to end on Xvfb"
# The script bounds each of its waits; this bounds the whole.
timeout 900 tests/e2e/e2e.sh build/test

stage "Windows resources"
# MinGW's own gcc is not installed; the host's cpp preprocesses the .rc.
x86_64-w64-mingw32-windres --preprocessor=cpp -D RC_INVOKED \
  resources/kestrix.rc -O coff -o "$tmp/kestrix_res.o"
x86_64-w64-mingw32-windres -i "$tmp/kestrix_res.o" -O rc >"$tmp/kestrix_res.rc"
# The icon group that Qt takes the window icon from: 16, 32, 48 and 64
# pixels at 32 bits each; and the application manifest (type 24).
has() { grep -qF -- "$1" "$tmp/kestrix_res.rc" || { echo "kestrix.rc: no $2" >&2; exit 1; }; }
has '"IDI_ICON1" 14 ' "icon group IDI_ICON1"
has 'Has 4 elements' "icon group of exactly four images"
for size in 020 040 060 100; do
  has "\"\\$size\\$size\\000\\000\", 1, 32," "icon of $((8#$size)) pixels at 32 bits"
done
has '/* Type: 24' "manifest"
echo "resources/kestrix.rc compiles: icon group IDI_ICON1 (16, 32, 48, 64 px) and a manifest"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIX_SANITIZE=ON -DKESTRIX_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
# Any report ends the process with an error. Debian's Qt has no frame
# pointers, so leak stacks need the slow unwinder to reach the library
# frames that tests/lsan.supp names.
sanitized=(
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  "LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0"
)
env "${sanitized[@]}" ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$jobs"
env "${sanitized[@]}" KESTRIX_E2E_WAIT_SCALE=4 timeout 1800 tests/e2e/e2e.sh build/asan

stage "fuzzing the codec for 60 s"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRIX_FUZZ=ON -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCH=OFF
cmake --build build/fuzz --target base64-fuzz -j "$jobs"
mkdir -p build/fuzz/corpus
seeds=()
[[ -d tests/fuzz/corpus ]] && seeds+=(tests/fuzz/corpus)
# One input that takes 30 s is a failure too (-timeout).
if ! timeout 300 build/fuzz/tests/fuzz/base64-fuzz -max_total_time=60 -timeout=30 \
    -artifact_prefix=build/fuzz/ build/fuzz/corpus "${seeds[@]}" >build/fuzz/fuzz.log 2>&1; then
  tail -n 60 build/fuzz/fuzz.log >&2
  echo "base64-fuzz failed; the input is saved under build/fuzz/ (log: build/fuzz/fuzz.log)" >&2
  exit 1
fi
grep -E '^Done [0-9]+ runs' build/fuzz/fuzz.log

stage "all stages passed"
