#!/usr/bin/env bash
# End-to-end test of the built kestrix program as a user runs it: on an X
# server (Xvfb) with a window manager (openbox), driven by real input events
# (xdotool through XTEST: pointer moves, clicks and key presses, never events
# sent to a window), with results read back from the files written, the
# clipboard and screenshots.
#
# Usage: tests/e2e/e2e.sh BUILD_DIR
#   BUILD_DIR holds app/kestrix and tests/e2e/kestrix-e2e-layout.
# Environment:
#   KESTRIX_E2E_ARTIFACTS  where screenshots and logs go (BUILD_DIR/e2e-artifacts)
#   KESTRIX_E2E_WAIT_SCALE multiplies every wait bound, for slow builds (1)
#   KESTRIX_E2E_BIG_MIB    size of the sparse input of the close-during-a-run
#                          case; large enough that the run cannot end first (8192)
#   KESTRIX_E2E_CR_MIB     carriage returns in the input of the Stop-inside-them
#                          case; several seconds of reading (512)
#
# Every wait is bounded, and every process started here is ended on exit,
# also on failure.
set -euo pipefail

build=${1:?usage: e2e.sh BUILD_DIR}
build=$(cd "$build" && pwd)
app=$build/app/kestrix
probe=$build/tests/e2e/kestrix-e2e-layout
art=${KESTRIX_E2E_ARTIFACTS:-$build/e2e-artifacts}
scale=${KESTRIX_E2E_WAIT_SCALE:-1}
big_mib=${KESTRIX_E2E_BIG_MIB:-8192}
cr_mib=${KESTRIX_E2E_CR_MIB:-512}

for tool in Xvfb openbox xdotool xclip import identify compare base64 cmp; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/deps.sh test)" >&2; exit 1; }
done
[[ -x $app && -x $probe ]] || { echo "e2e: build $app and $probe first" >&2; exit 1; }

rm -rf "$art"
mkdir -p "$art"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-e2e.XXXXXX")

passed=0
app_pid="" clip_pid="" wm_pid="" xvfb_pid=""

# Ends one process that this script started: politely, then for good.
stop_pid() {
  local pid=$1 i
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local rc=$?
  stop_pid "$clip_pid"
  stop_pid "$app_pid"
  stop_pid "$wm_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL - $*" >&2
  if [[ -n ${DISPLAY:-} ]]; then
    import -silent -window root "$art/failure.png" 2>/dev/null || true
    echo "e2e: screen at the failure: $art/failure.png" >&2
  fi
  [[ -d ${work:-}/in ]] && cp -r "$work/in" "$art/inputs"
  local log
  for log in "$art"/*.log; do
    [[ -s $log ]] || continue
    echo "--- $log (last lines)" >&2
    tail -n 20 "$log" >&2
  done
  echo "e2e: $passed passed, 1 failed"
  exit 1
}

ok() {
  passed=$((passed + 1))
  echo "ok - $*"
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local secs=$1 what=$2
  shift 2
  local deadline=$((SECONDS + secs * scale))
  until "$@"; do
    ((SECONDS < deadline)) || fail "no $what within $((secs * scale)) s"
    sleep 0.1
  done
}

quietly() { "$@" >/dev/null 2>&1; }
# alive PID: the process runs (a zombie that waits to be reaped does not).
alive() {
  local stat
  [[ -n $1 ]] && read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}
gone() { ! alive "$1"; }

# --- the display, the window manager and the test environment -------------

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$art/xvfb.log" &
xvfb_pid=$!
wait_until 20 "X server" test -s "$tmp/display"
display=$(head -n 1 "$tmp/display")
export DISPLAY=:$display

# A home of its own: no desktop settings, no remembered dialog state, no
# session bus; Qt then uses its own widgets for the file dialogs.
mkdir -p "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/runtime
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID \
      KDE_FULL_SESSION DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE \
      QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8

openbox --sm-disable >"$art/openbox.log" 2>&1 &
wm_pid=$!
# The desktop count is published by the window manager once it manages.
wait_until 20 "window manager" quietly xdotool get_num_desktops

# Where each widget lies inside the window, from the program's own layout.
"$probe" >"$tmp/layout.sh" 2>"$art/layout.log" || fail "the layout probe failed"
# shellcheck source=/dev/null
source "$tmp/layout.sh"
cp "$tmp/layout.sh" "$art/layout.sh"
for name in WINDOW btnAddFile btnPickDir btnClearList btnGoFile checkDecode textOutputDirectory \
            textInput textOutput checkDecodeText btnGoText btnClearText btnAbout statusBar; do
  var=KX_$name
  [[ -n ${!var:-} ]] || fail "the layout probe found no $name in the window"
done

# --- the form fits this display's fonts -------------------------------------

# The form's own check (BUILD_DIR/tests/window/tst_formfit), run with this
# display's fonts and style, as a 96 DPI desktop has them, as one set to
# 150 % text size (144 DPI) does, and as a desktop at 200 % gives a program
# that sets no scaling of its own (192 DPI): every text of a label, button or field
# fits its widget across and down, no control lies over another, every
# widget lies inside its parent, and a narrower window moves nothing.
form_fits() {
  local check=$build/tests/window/tst_formfit dpi report
  [[ -x $check ]] || fail "build $check first"
  for dpi in 96 144 192; do
    report=$art/formfit-$dpi.txt
    if ! QT_FONT_DPI=$dpi timeout $((60 * scale)) "$check" -o "$report,txt" >"$art/formfit-$dpi.log" 2>&1; then
      fail "the form does not fit on this display with $dpi DPI fonts:
$(grep -E '^(FAIL|QINFO|   )' "$report" | head -n 20)"
    fi
    ok "with $dpi DPI fonts the form fits this display: every text fits, no control lies over another"
  done
}
form_fits

# --- driving the window ---------------------------------------------------

win="" WX=0 WY=0
run_no=0

# program_window TITLE: prints the id of the program's visible window with
# exactly that title, if there is one. A window that vanishes during the
# search makes xdotool fail with an X error; then it searches again.
program_window() {
  local try ids
  for ((try = 0; try < 20; try++)); do
    if ids=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>"$tmp/xdo.err"); then
      head -n 1 <<<"$ids"
      return 0
    fi
    grep -q 'X Error' "$tmp/xdo.err" || return 0
  done
  fail "xdotool cannot list the windows: $(cat "$tmp/xdo.err")"
}
main_window() {
  win=$(program_window Kestrix)
  [[ -n $win ]]
}
# find_window TITLE: sets $dialog to the program's window with that title.
find_window() {
  dialog=$(program_window "$1")
  [[ -n $dialog ]]
}
no_window() { ! find_window "$1"; }
is_active() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }

# The window is painted once a screenshot of it is neither blank nor black.
painted() {
  import -silent -window "$win" "$tmp/window.png" 2>/dev/null || return 1
  local sd mean
  read -r sd mean < <(identify -format '%[fx:standard_deviation] %[fx:mean]\n' "$tmp/window.png")
  awk -v sd="$sd" -v mean="$mean" 'BEGIN { exit !(sd > 0.04 && mean > 0.1 && mean < 0.98) }'
}

start_app() {
  run_no=$((run_no + 1))
  "$app" >"$art/kestrix-$run_no.log" 2>&1 &
  app_pid=$!
  wait_until 30 "main window" main_window
  wait_until 20 "painted main window" painted
  local size
  size=$(xdotool getwindowgeometry --shell "$win" |
         awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w, h }')
  [[ $size == "$KX_WINDOW" ]] ||
    fail "the window is $size on screen, the layout probe saw $KX_WINDOW"
  # getwindowgeometry's position counts the frame in, so take the origin of
  # the client area from the pointer put there instead.
  park_pointer
  timeout 20 xdotool mousemove --sync --window "$win" 0 0
  read -r WX WY < <(pointer_at)
  timeout 20 xdotool windowactivate --sync "$win" 2>/dev/null || true
  wait_until 10 "focus on the main window" is_active "$win"
  park_pointer
}

# rect NAME: the widget's absolute x y w h on the screen.
rect() {
  local var=KX_$1 x y w h
  [[ -n ${!var:-} ]] || fail "the window has no widget named $1"
  read -r x y w h <<<"${!var}"
  echo "$((WX + x)) $((WY + y)) $w $h"
}

# click NAME [DX]: a left click inside the widget, DX pixels from its left
# edge (default: its centre), half-way down.
click() {
  local x y w h
  read -r x y w h < <(rect "$1")
  local dx=${2:-$((w / 2))}
  pointer_to "$((x + dx))" "$((y + h / 2))"
  xdotool click 1
}

# pointer_to X Y: moves the pointer and waits until it is there. (xdotool's
# own wait never ends when the pointer is there already.)
pointer_to() {
  [[ $(pointer_at) == "$1 $2" ]] || timeout 20 xdotool mousemove --sync "$1" "$2"
}
pointer_at() { xdotool getmouselocation --shell | awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 } END { print x, y }'; }

# Away from every widget, so that nothing is drawn hovered.
park_pointer() { pointer_to 1275 1019; }

key() { xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --delay 15 -- "$1"; }

# grab NAME FILE: a screenshot of the widget's area.
grab() {
  local x y w h
  read -r x y w h < <(rect "$1")
  import -silent -window root -crop "${w}x$h+$x+$y" +repage "$2"
}

same_image() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]; }

# Sets the clipboard to TEXT (UTF-8) from a process of our own; Qt reads it
# when the program pastes. The key press only queues that paste, so the
# owner stays until the program has surely read it: it quits by itself when
# the program's own copy takes the clipboard, or the next call ends it.
set_clipboard() {
  stop_pid "$clip_pid"
  printf '%s' "$1" >"$tmp/clip.in"
  xclip -quiet -selection clipboard -t UTF8_STRING -i "$tmp/clip.in" >/dev/null 2>&1 &
  clip_pid=$!
  wait_until 10 "clipboard owner" clipboard_is "$1"
}
# (xclip waits for the owner's answer without a limit of its own.)
clipboard_is() { [[ $(timeout 10 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null) == "$1" ]]; }

# The Add and Pick buttons as they look while nothing runs. A run greys them
# until its end is handled, so seeing them like this again, with something
# in the status line, shows that the window's first run is over.
remember_idle_controls() {
  park_pointer
  grab btnAddFile "$tmp/idle-add.png"
  grab btnPickDir "$tmp/idle-pick.png"
  grab statusBar "$tmp/status-empty.png"
}
controls_idle() {
  grab btnAddFile "$tmp/now-add.png" && same_image "$tmp/now-add.png" "$tmp/idle-add.png" &&
    grab btnPickDir "$tmp/now-pick.png" && same_image "$tmp/now-pick.png" "$tmp/idle-pick.png"
}
status_shown() {
  grab statusBar "$tmp/status.png" && ! same_image "$tmp/status.png" "$tmp/status-empty.png"
}
# The status line stays empty until a run has reported something, and the
# controls stay disabled from the press until the run's end is handled: both
# together mean that the window's first run is over.
first_run_ended() { status_shown && controls_idle; }

# add_file PATH type|paste: one file through the Add button and the open
# dialog, its full path typed (or pasted) into the dialog's file name field.
# The path goes in double quotes, the dialog's syntax for a list of names:
# a bare path lets the field's completer pop up while it is typed, and a
# completion still pending when Return comes in can replace the text with a
# folder's name.
add_file() {
  click btnAddFile
  wait_until 20 "open dialog" find_window 'Select files'
  local dlg=$dialog
  wait_until 10 "focus on the open dialog" is_active "$dlg"
  if [[ $2 == paste ]]; then
    set_clipboard "\"$1\""
    key ctrl+v
  else
    type_text "\"$1\""
  fi
  key Return
  wait_until 20 "open dialog to close" no_window 'Select files'
  stop_pid "$clip_pid"
  clip_pid=""
  park_pointer
}

# set_line NAME TEXT: replaces the text of a line edit by typing.
set_line() {
  click "$1"
  key ctrl+a BackSpace
  type_text "$2"
}

# Copies the text output box to the clipboard the way a user does.
copy_output() {
  click textOutput
  key ctrl+a ctrl+c
}

# close_app: Alt+F4 through the window manager, then the process must be
# gone with status 0.
close_app() {
  timeout 20 xdotool windowactivate --sync "$win" 2>/dev/null || true
  wait_until 10 "focus on the main window" is_active "$win"
  key alt+F4
  wait_until 60 "program exit after closing the window" gone "$app_pid"
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  ((rc == 0)) || fail "the program exited with code $rc after its window was closed"
}

# expect_b64 OUT IN: OUT holds IN's base64 as base64 -w0 writes it.
# expect_same OUT IN: OUT holds IN's bytes.
expect_b64() { [[ -f $1 ]] && base64 -w0 "$2" | cmp -s - "$1"; }
expect_same() { [[ -f $1 ]] && cmp -s "$1" "$2"; }
# only_two DIR: the run wrote its two outputs and nothing else (no leftovers).
only_two() {
  local entries
  entries=$(find "$1" -mindepth 1)
  [[ $(wc -l <<<"$entries") -eq 2 ]] || fail "$1 holds other files than the two outputs: $entries"
}

# --- inputs -----------------------------------------------------------------

work=$tmp/work
mkdir -p "$work/in" "$work/enc" "$work/dec" "$work/text-check" "$work/big-in" "$work/big-out"
bin_name=binary.dat
odd_name='spaced näme ü — ok.txt'
# Binary: every byte value, then random bytes; 100003 bytes is no multiple
# of 3, so the encoding ends with padding.
{
  for ((i = 0; i < 256; i++)); do printf '%b' "\\0$(printf '%03o' "$i")"; done
  head -c 99747 /dev/urandom
} >"$work/in/$bin_name"
printf 'Some text with\nlines, tabs\tand ünïcödé ✓\n' >"$work/in/$odd_name"

# --- 1. file mode: encode two files, then decode them back -------------------

start_app
painted || fail "the window looks blank or black"
cp "$tmp/window.png" "$art/window.png"
ok "the window shows on the display and is neither blank nor black ($art/window.png)"

remember_idle_controls
set_line textOutputDirectory "$work/enc"
add_file "$work/in/$bin_name" type
add_file "$work/in/$odd_name" paste
park_pointer
import -silent -window "$win" "$art/files-listed.png"
click btnGoFile
park_pointer
wait_until 60 "end of the encoding run" first_run_ended
wait_until 20 "complete encoding of $bin_name" expect_b64 "$work/enc/$bin_name.enc" "$work/in/$bin_name"
wait_until 20 "complete encoding of $odd_name" expect_b64 "$work/enc/$odd_name.enc" "$work/in/$odd_name"
only_two "$work/enc"
ok "Encode wrote both files, byte for byte as base64 -w0"

click checkDecode 8
click btnClearList
add_file "$work/enc/$bin_name.enc" type
add_file "$work/enc/$odd_name.enc" paste
set_line textOutputDirectory "$work/dec"
click btnGoFile
park_pointer
wait_until 60 "decoded $bin_name" expect_same "$work/dec/$bin_name" "$work/in/$bin_name"
wait_until 20 "decoded $odd_name" expect_same "$work/dec/$odd_name" "$work/in/$odd_name"
wait_until 20 "end of the decoding run" controls_idle
only_two "$work/dec"
ok "Decode turned both .enc files back into the originals"

# --- 2. the About box opens and closes ---------------------------------------

click btnAbout
wait_until 20 "About box" find_window 'About Kestrix'
about=$dialog
wait_until 10 "focus on the About box" is_active "$about"
import -silent -window "$about" "$art/about.png"
key Return
wait_until 20 "About box to close" no_window 'About Kestrix'
alive "$app_pid" || fail "the program ended with the About box"
ok "the About box opens and closes"

close_app
ok "Alt+F4 quits the program cleanly"

# --- 3. a missing output directory, then the window is still usable ----------

start_app
remember_idle_controls
touch "$tmp/before-missing"
set_line textOutputDirectory "$work/missing/deeper"
add_file "$work/in/$bin_name" type
add_file "$work/in/$odd_name" paste
click btnGoFile
park_pointer
wait_until 60 "end of the run into a missing directory" first_run_ended
[[ ! -e $work/missing ]] || fail "the run created $work/missing"
new=$(find "$work" -newer "$tmp/before-missing" -print)
[[ -z $new ]] || fail "the run into a missing directory wrote: $new"
alive "$app_pid" || fail "the program ended after a run into a missing directory"
ok "a missing output directory: nothing written, the program keeps running"

# Text mode in the same window: typed text and pasted non-ASCII text.
typed=$'Hello, Kestrix!\nsecond line: 1+2=3 (ok)'
pasted=' — ünïcödé 日本語 ✓'
click textInput
type_text "${typed%%$'\n'*}"
key Return
type_text "${typed#*$'\n'}"
set_clipboard "$pasted"
key ctrl+v
click btnGoText
copy_output
expected=$(printf '%s' "$typed$pasted" | base64 -w0)
wait_until 20 "encoded text on the clipboard" clipboard_is "$expected"
ok "text mode: Encode shows the base64 of the typed text"

# Decode wrapped and indented base64, as pasted from elsewhere.
click btnClearText
click checkDecodeText 8
click textInput
set_clipboard "$(printf '%s' "$typed$pasted" | base64 -w 16 | sed 's/^/  /')"
key ctrl+v
click btnGoText
copy_output
wait_until 20 "decoded text on the clipboard" clipboard_is "$typed$pasted"
ok "text mode: Decode of wrapped base64 shows the original text"

# The file panel works again after the failed run.
set_line textOutputDirectory "$work/text-check"
click btnGoFile
park_pointer
wait_until 60 "encoding after the failed run" expect_b64 "$work/text-check/$bin_name.enc" "$work/in/$bin_name"
wait_until 20 "second file after the failed run" expect_b64 "$work/text-check/$odd_name.enc" "$work/in/$odd_name"
ok "after the failed run the same list encodes into an existing directory"
wait_until 20 "end of that run" controls_idle
close_app
ok "after those runs, Alt+F4 still quits cleanly"

# --- 4. stopping a run on a large file: by Stop, and by closing the window ---

# no_leftovers DIR: no temporary file of the program is left in DIR.
no_leftovers() {
  local left
  left=$(find "$1" -name 'kestrix-*')
  [[ -z $left ]] || fail "temporary files left behind: $left"
}

truncate -s "${big_mib}M" "$work/big-in/big.bin"
big_enc=$work/big-out/big.bin.enc
printf 'GOOD-OLD-OUTPUT' >"$big_enc"

start_app
remember_idle_controls
set_line textOutputDirectory "$work/big-out"
add_file "$work/big-in/big.bin" type
click btnGoFile
park_pointer
# A progress text in the status line: the run is under way.
wait_until 60 "progress of the large file" status_shown
controls_idle && fail "the controls look idle while the large file is converted"
click btnGoFile
park_pointer
wait_until 60 "end of the stopped run" controls_idle
alive "$app_pid" || fail "the program ended after Stop"
# Had Stop not stopped it, the run would have replaced the old output.
[[ $(cat "$big_enc") == GOOD-OLD-OUTPUT ]] ||
  fail "Stop did not keep the earlier output: $big_enc is now $(stat -c %s "$big_enc") bytes"
no_leftovers "$work/big-out"
ok "Stop ends a run on a large file early and keeps the earlier output"

# The same with the window closed instead; the window is still the one whose
# status shows the stopped run, so wait for a new progress text.
grab statusBar "$tmp/status-empty.png"
click btnGoFile
park_pointer
wait_until 60 "progress of the large file" status_shown
controls_idle && fail "the controls look idle while the large file is converted"
close_app
[[ $(cat "$big_enc") == GOOD-OLD-OUTPUT ]] ||
  fail "closing the window did not stop the run or keep the earlier output: $big_enc is now $(stat -c %s "$big_enc") bytes"
no_leftovers "$work/big-out"
ok "Alt+F4 in the middle of a run stops it, leaves the old output alone and quits cleanly"

# --- 5. Stop inside a long run of carriage returns ---------------------------

# Base64 enough for a progress text, then nothing but carriage returns: a
# chunk that never fills while they last.
mkdir -p "$work/cr-in" "$work/cr-out"
head -c 786432 /dev/urandom | base64 -w0 >"$work/cr-in/cr.b64"
head -c "${cr_mib}M" /dev/zero | tr '\0' '\r' >>"$work/cr-in/cr.b64"
cr_out=$work/cr-out/cr.b64.decoded
printf 'GOOD-OLD-OUTPUT' >"$cr_out"

start_app
remember_idle_controls
click checkDecode 8
set_line textOutputDirectory "$work/cr-out"
add_file "$work/cr-in/cr.b64" type
click btnGoFile
park_pointer
wait_until 60 "progress of the carriage-return file" status_shown
controls_idle && fail "the controls look idle while the carriage returns are read"
click btnGoFile
park_pointer
wait_until 60 "end of the run stopped inside the carriage returns" controls_idle
# Read through, the run would have replaced the old output.
[[ $(cat "$cr_out") == GOOD-OLD-OUTPUT ]] ||
  fail "Stop inside the carriage returns did not keep the earlier output: $cr_out is now $(stat -c %s "$cr_out") bytes"
no_leftovers "$work/cr-out"
close_app
rm -f "$work/cr-in/cr.b64"
ok "Stop inside a long run of carriage returns ends the run and keeps the earlier output"

echo "e2e: $passed passed, 0 failed"
