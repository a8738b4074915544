#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kestrix need.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
want=${1:-test}
pkgs=(build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools)
if [[ $want == test ]]; then
  # xvfb, openbox, xdotool, xclip, imagemagick and a font: the end-to-end
  # test on a virtual display (Qt draws no text without a font).
  pkgs+=(clang libclang-rt-dev libbenchmark-dev xvfb xdotool xclip openbox x11-apps
         imagemagick fonts-dejavu-core hyperfine time binutils-mingw-w64-x86-64 coreutils
         python3
         # a FAT image mounted through FUSE: a folder that ignores the case of names
         fusefat dosfstools)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
