# Shared by the scripts: paths, the build, a private X display and a HOME
# whose port folder masks the machine's own serial devices.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# build DIR [cmake options...] [-- targets...]: configure once, then build
# everything or only the targets named after "--".
# The compiler's output is shown only when the build fails. A unity build
# (CMakeLists.txt): these builds start clean; MORVIK_UNITY=OFF builds file
# by file.
build() {
  local dir=$1 log options=() targets=(); shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_UNITY_BUILD="${MORVIK_UNITY:-ON}" "${options[@]}" >/dev/null
  log=$(mktemp)
  if ! cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; return 1
  fi
  rm -f "$log"
  echo "built $(basename "$dir")"
}

# await_card LOG [PID]: waits up to 10 s for a virtual card writing to LOG to
# say "ready <device>" (its COM number then leads to it); stops early when
# PID has ended. Fails when the card did not get ready.
await_card() {
  local _
  for _ in $(seq 1 100); do
    grep -q '^ready ' "$1" 2>/dev/null && return 0
    [ -z "${2:-}" ] || kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# niced LEVEL LOG command...: runs the command in the background at a low
# priority (nice LEVEL, 19 the lowest), in a process group of its own, its
# output into LOG; sets niced_pid. For builds that can use what waiting
# stages leave idle.
niced() {
  local level=$1 log=$2; shift 2
  # Where the kernel groups tasks by session (autogroup), a new session is a
  # group of its own whose share of the CPU is that of the group's nice, not
  # the tasks': left at 0 it would take as much as the tests. So the group is
  # lowered as well.
  setsid bash -c 'level=$1; shift; echo "$level" 2>/dev/null >/proc/self/autogroup || true
                  exec nice -n "$level" "$@"' _ "$level" "$@" >"$log" 2>&1 &
  niced_pid=$!
}
# await_niced PID: raises the job of niced back to the caller's priority (it
# is what everything waits for now) and waits for it; returns its status.
await_niced() {
  echo "$(nice)" 2>/dev/null >"/proc/$1/autogroup" || true
  renice -n "$(nice)" -g "$1" >/dev/null 2>&1 || true
  wait "$1"
}

# build_win_link: the serial link and its tests cross-built for Windows with
# MinGW-w64 (build-win), as scripts/test-wine.sh runs them under Wine.
build_win_link() {
  build "$top/build-win" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DMORVIK_LINK_ONLY=ON -DMORVIK_WERROR=ON
}

# sanitizer_options: how the sanitizer builds' programs report. GTK and GLib
# are not built with the sanitizers; their own allocations at exit are not
# this program's leaks.
sanitizer_options() {
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"
}

# masked_home DIR: a home folder whose .morvik/ports names COM1..COM254 as
# links to nothing, so that a search never reaches a real serial device.
masked_home() {
  local d=$1/.morvik/ports n
  mkdir -p "$d"
  # One process in place of 254 runs of ln: every test process of the GUI
  # and end-to-end tests makes a home of its own (tests/support/own_session.sh).
  if command -v python3 >/dev/null; then
    python3 - "$d" <<'PY' && return 0
import os, sys
for n in range(1, 255):
    link = os.path.join(sys.argv[1], "com%d" % n)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink("/nonexistent/morvik-masked", link)
PY
  fi
  for n in $(seq 1 254); do ln -sfn /nonexistent/morvik-masked "$d/com$n"; done
}

# quiet_desktop: the toolkit sees the same desktop on every machine: no
# accessibility bridge or session bus, no user GTK settings or theme, in-memory
# settings and only the DejaVu fonts, whatever else is installed.
quiet_desktop() {
  export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
  export FONTCONFIG_FILE=$top/tests/fonts.conf
  unset AT_SPI_BUS_ADDRESS GTK_THEME GTK_MODULES GTK3_MODULES \
    GTK_IM_MODULE GDK_SCALE GDK_DPI_SCALE GDK_BACKEND WAYLAND_DISPLAY \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_DIRS XDG_DATA_DIRS \
    XDG_CURRENT_DESKTOP XDG_SESSION_TYPE
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/morvik-run.XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  # A bus address that leads nowhere: GLib then never starts a bus of its own
  # on the X display (dbus-launch), and no desktop service answers.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-session-bus
}

# start_xvfb: a private X server for this run with a quiet desktop; sets
# DISPLAY and XVFB_PID. MORVIK_XVFB_SCREEN sizes its screen (1280x1024x24). The server picks a free display number itself
# (-displayfd): a number may be taken by a server that this folder's lock
# files do not show (one in another mount namespace still holds its
# abstract socket), and a client must never reach that one.
start_xvfb() {
  local n="" out
  quiet_desktop
  out=$(mktemp "${TMPDIR:-/tmp}/morvik-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 "${MORVIK_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$out" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    n=$(head -n 1 "$out" 2>/dev/null || true)
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  if [ -n "$n" ] && kill -0 "$XVFB_PID" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then
    export DISPLAY=":$n"; return 0
  fi
  kill "$XVFB_PID" 2>/dev/null || true
  echo "could not start Xvfb" >&2; return 1
}

# sandbox: a temporary folder $work, HOME set to a masked home inside it and a
# private X display, all gone when the script ends. A script may put a
# command in on_exit to run first (stopping its own children).
sandbox() {
  work=$(mktemp -d)
  trap _sandbox_end EXIT
  export HOME=$work/home
  masked_home "$HOME"
  start_xvfb
}
_sandbox_end() {
  if [ -n "${on_exit:-}" ]; then eval "$on_exit" || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$work" "${XDG_RUNTIME_DIR:-}"
}

# find_wine: sets and exports WINELOADER and WINESERVER (also as $wine and
# $wineserver). Debian's wine64 keeps both in /usr/lib/wine, and puts
# wineserver on PATH only with the wine package.
find_wine() {
  wine=$(command -v wine64 || true)
  [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
  [ -z "$wine" ] && wine=$(command -v wine || true)
  [ -n "$wine" ] || { echo "wine64 is missing (scripts/deps.sh)" >&2; return 1; }
  wineserver=$(command -v wineserver || true)
  [ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver
  [ -z "$wineserver" ] && [ -x "$(dirname "$(readlink -f "$wine")")/wineserver" ] &&
    wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
  [ -n "$wineserver" ] || { echo "wineserver is missing (scripts/deps.sh)" >&2; return 1; }
  export WINELOADER=$wine WINESERVER=$wineserver
}

# wine_prefix DIR: a fresh 64-bit Wine prefix in DIR for the Windows program.
# Sets WINE (the loader), WINESERVER, WINEPREFIX, DOSDEVICES, FONTCONFIG_FILE. The mount
# manager is off (it links COM numbers to the machine's /dev/ttyS* whenever
# Wine starts) and every COM number leads nowhere until a test links one.
wine_prefix() {
  local n
  find_wine || return 1
  WINE=$wine
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=;mountmgr.sys=d"
  # DejaVu only, as for the native tests, but with the usual aliases: without
  # them Wine's stand-in for the Windows fonts is the first DejaVu font it
  # finds (DejaVu Math, whose tall lines double every control's height).
  export FONTCONFIG_FILE=$top/tests/fonts-wine.conf
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
  DOSDEVICES=$WINEPREFIX/dosdevices
  for n in $(seq 1 255); do ln -sfn /nonexistent/morvik-masked "$DOSDEVICES/com$n"; done
  check_wine_prefix
}

# set_wine_dpi DPI: the display scale of the prefix (96 = 100 %, 144 = 150 %,
# 192 = 200 %), for the Windows programs started after it.
set_wine_dpi() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  # Every process of the prefix ends, so the next one reads it afresh.
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w
}

# check_wine_prefix: fails when a COM number of the prefix leads to a serial
# device or console of this machine.
check_wine_prefix() {
  local l t
  for l in "$DOSDEVICES"/*; do
    [ -L "$l" ] || continue
    t=$(readlink -f "$l" 2>/dev/null || true)
    case "$t" in
      /dev/ttyS*|/dev/ttyUSB*|/dev/ttyACM*|/dev/console|/dev/tty[0-9]*)
        echo "$l leads to $t; stopping" >&2; return 1 ;;
    esac
  done
}

# shield_serial_devices "$@": as root, where a private mount namespace can be
# had, runs the calling script again inside one in which the machine's serial
# devices are /dev/null, so that nothing of it can reach them.
shield_serial_devices() {
  local dev
  if [ -z "${MORVIK_WINE_SHIELDED:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    export MORVIK_WINE_SHIELDED=1
    exec unshare -m --propagation private bash "$top/scripts/$(basename "$0")" "$@"
  fi
  if [ "${MORVIK_WINE_SHIELDED:-}" = 1 ]; then
    for dev in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
      if [ -e "$dev" ]; then mount --bind /dev/null "$dev"; fi
    done
  fi
}
