#!/usr/bin/env bash
# Runs a test program as the unprivileged user "nobody", so that checks of
# file permissions mean something when the suite runs as root (root reads
# and writes whatever the permissions say). Run by anyone else, the program
# runs as it is. Exits 77 (a skip) when privileges cannot be dropped.
set -uo pipefail
prog=$1
shift
[[ $(id -u) -eq 0 ]] || exec "$prog" "$@"

uid=$(id -u nobody 2>/dev/null) && gid=$(id -g nobody 2>/dev/null) && command -v setpriv >/dev/null ||
  { echo "cannot run as nobody here; skipped" >&2; exit 77; }

# The build folder may sit where nobody cannot reach it: run a copy from a
# folder of its own, with its own temporary folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$prog" "$work/"
mkdir "$work/tmp"
chown "$uid:$gid" "$work/tmp"
# Sanitizer options may name a suppression file where nobody cannot read it
# (under the source tree): hand over copies from the work folder instead.
for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [[ ${!var-} == *suppressions=* ]] || continue
  IFS=: read -ra options <<<"${!var}"
  for i in "${!options[@]}"; do
    [[ ${options[i]} == suppressions=* ]] || continue
    copy=$work/$var.$i.supp
    cp "${options[i]#suppressions=}" "$copy" || exit 1
    chmod 644 "$copy"
    options[i]=suppressions=$copy
  done
  export "$var=$(IFS=:; echo "${options[*]}")"
done
cd "$work/tmp"
HOME=$work/tmp TMPDIR=$work/tmp setpriv --reuid="$uid" --regid="$gid" --clear-groups \
  "$work/$(basename "$prog")" "$@"
