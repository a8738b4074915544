#!/usr/bin/env bash
# Installs what is missing, builds Kestrix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCH=OFF
cmake --build build/release --target kestrix
exec build/release/app/kestrix "$@"
