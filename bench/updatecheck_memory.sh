#!/usr/bin/env bash
# Peak memory of the real program while its update check reads an ordinary
# answer, against answers made to exhaust memory: a gzip bomb (about 1 MiB
# of gzip that inflates to 1 GiB of spaces and a newer date, sent with
# "Content-Encoding: gzip") and a plain body of 1 GiB of spaces and a date.
#
# The program is built with a web site host of its own, kestrix-bench.test.
# A local HTTP server, on a free port and named as the program's HTTP proxy
# in http_proxy, plays that site, so the name is never looked up. The
# program runs on Qt's offscreen platform and is ended with SIGTERM a second
# after it has hung up on the server (once it has taken the answer in or
# given up on it); /usr/bin/time -v gives its peak resident memory.
#
# Usage: bench/updatecheck_memory.sh [BUILD_DIR]
#   BUILD_DIR  configured (with that host) and built here
#              (default: build/bench-updatecheck)
# KESTRIX_BOMB_MIB sets the inflated size of both big answers in MiB
# (default: 1024).
# Exits 0 when no answer raised the peak more than 8 MiB over the ordinary
# one, 1 when one did, 2 on a setup problem or when a check did not run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/bench-updatecheck}
mib=${KESTRIX_BOMB_MIB:-1024}
host=kestrix-bench.test
limit_kib=$((8 * 1024))

for tool in cmake python3 timeout awk; do
  command -v "$tool" >/dev/null || { echo "updatecheck_memory.sh: $tool is missing" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "updatecheck_memory.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

echo "== building kestrix with the web site host $host in $build"
generator=()
[[ -f $build/CMakeCache.txt ]] || { command -v ninja >/dev/null && generator=(-G Ninja); }
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIX_WEBSITE_HOST="$host" -DKESTRIX_BUILD_TESTS=OFF -DKESTRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kestrix -j4 >/dev/null
kestrix=$(realpath "$build/app/kestrix")

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-updatecheck.XXXXXX")
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The site. It answers every GET with the chosen answer, then closes the
# connection, and logs what was asked and how much of the answer went out.
cat >"$work/site.py" <<'PY'
import http.server, os, socket, sys, time

kind, portfile, logfile, bombfile, mib = sys.argv[1:6]
date = b"20170621\n"
log = open(logfile, "a", buffering=1)

def answer():
    """Headers and a generator of the body's pieces."""
    if kind == "ordinary":
        return {}, len(date), iter([date])
    if kind == "gzip-bomb":
        def pieces():
            with open(bombfile, "rb") as f:
                while piece := f.read(1 << 16):
                    yield piece
        return {"Content-Encoding": "gzip"}, os.path.getsize(bombfile), pieces()
    spaces = b" " * (1 << 20)
    def pieces():
        for _ in range(int(mib)):
            yield spaces
        yield date
    return {}, int(mib) * len(spaces) + len(date), pieces()

class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        log.write(f"request {self.requestline!r}, Accept-Encoding: "
                  f"{self.headers.get('Accept-Encoding')}\n")
        headers, size, pieces = answer()
        sent = 0
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            for piece in pieces:
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.flush()
            log.write(f"sent the whole body, {sent} bytes\n")
            # The program hangs up once it has taken the answer in (or
            # given up on it); until then it may still be working on it.
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(60)
            start = time.monotonic()
            while self.connection.recv(1 << 16):
                pass
            log.write(f"the program hung up {time.monotonic() - start:.1f} s later\n")
        except (BrokenPipeError, ConnectionResetError):
            log.write(f"the program hung up after {sent} of {size} bytes\n")
        except TimeoutError:
            log.write("the program kept the connection for a minute\n")
        self.close_connection = True
        log.write("done\n")

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
with open(portfile + ".tmp", "w") as f:
    f.write(f"{server.server_port} {os.getpid()}\n")
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
PY

echo "== making a gzip bomb of $mib MiB of spaces and a date"
python3 - "$work/bomb.gz" "$mib" <<'PY'
import sys, zlib
out, mib = sys.argv[1], int(sys.argv[2])
z = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: gzip frame
spaces = b" " * (1 << 20)
with open(out, "wb") as f:
    for _ in range(mib):
        f.write(z.compress(spaces))
    f.write(z.compress(b"20170621\n"))
    f.write(z.flush())
PY
bomb_bytes=$(stat -c %s "$work/bomb.gz")

# Waits up to a minute for a file to hold the given line (any text when the
# line is empty).
await() { # file line
  local i
  for ((i = 0; i < 600; i++)); do
    if [[ -z $2 ]]; then [[ -s $1 ]] && return 0; else grep -qx "$2" "$1" 2>/dev/null && return 0; fi
    sleep 0.1
  done
  return 1
}

# Runs the program against one kind of answer; prints its peak in KiB.
run() { # kind
  local kind=$1 log="$work/$1.log" port pid child
  rm -f "$work/port"
  python3 "$work/site.py" "$kind" "$work/port" "$log" "$work/bomb.gz" "$mib" \
    >>"$work/site.err" 2>&1 &
  await "$work/port" "" || { echo "the site did not start" >&2; cat "$work/site.err" >&2; exit 2; }
  read -r port server_pid <"$work/port"

  env -u no_proxy -u NO_PROXY http_proxy="http://127.0.0.1:$port" QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -v -o "$work/$kind.time" "$kestrix" >/dev/null 2>&1 &
  pid=$!
  # The program hangs up, then has a second to finish the check.
  await "$log" done || true
  sleep 1
  child=$(pgrep -P "$pid" || true)
  [[ -n $child ]] && kill -TERM "$child"
  wait "$pid" || true
  kill "$server_pid"
  server_pid=

  sed 's/^/   site: /' "$log" >&2
  grep -qx done "$log" || { echo "no update check reached the site ($kind)" >&2; exit 2; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$kind.time"
}

mib_of() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

echo "== ordinary answer (9 bytes)" >&2
base=$(run ordinary)
echo "   peak: $(mib_of "$base")"
status=0
for kind in gzip-bomb plain; do
  case $kind in
  gzip-bomb) echo "== gzip bomb ($bomb_bytes bytes of gzip, $mib MiB inflated)" >&2 ;;
  plain) echo "== plain body of $mib MiB" >&2 ;;
  esac
  peak=$(run "$kind")
  verdict=met
  ((peak - base > limit_kib)) && { verdict=MISSED; status=1; }
  echo "   peak: $(mib_of "$peak"), $(mib_of $((peak - base))) over the ordinary answer;" \
    "target <= $(mib_of $limit_kib) over: $verdict"
done
exit "$status"
