# Shared by the scripts: paths, the build, a private X display and a HOME
# whose port folder masks the machine's own serial devices.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# build DIR [cmake options...]: configure once, then build.
# The compiler's output is shown only when the build fails.
build() {
  local dir=$1 log; shift
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  log=$(mktemp)
  if ! cmake --build "$dir" -j "$jobs" >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; return 1
  fi
  rm -f "$log"
  echo "built $(basename "$dir")"
}

# masked_home DIR: a home folder whose .morvik/ports names COM1..COM254 as
# links to nothing, so that a search never reaches a real serial device.
masked_home() {
  local d=$1/.morvik/ports n
  mkdir -p "$d"
  for n in $(seq 1 254); do ln -sfn /nonexistent/morvik-masked "$d/com$n"; done
}

# start_xvfb: a private X server for this run; sets DISPLAY and XVFB_PID.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e /tmp/.X$n-lock ] && continue
    # A chroot (a fresh CI root) has a /tmp of its own but shares the host's
    # abstract sockets: a display taken there would also take our clients.
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 50); do
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"; return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
  done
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
  rm -rf "$work"
}
