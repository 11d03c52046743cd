#!/usr/bin/env bash
# The Windows program end to end under Wine. A stage of scripts/test.sh; runs
# on its own as well and passes its arguments to the end-to-end tests
# (scripts/test-windows.sh --gtest_filter=*Search*).
#
# 1. scripts/package-windows.sh: wxMSW (cached), morvik.exe, the zip and the
#    installer.
# 2. The zip's morvik.exe under Wine on a private Xvfb, driven by the same
#    end-to-end tests as the native program (build/tests/e2e/e2e_tests):
#    virtual cards on pseudo-terminals are COM numbers of a temporary Wine
#    prefix in which every other COM number leads nowhere; then the same
#    2-minute soak as the native stage (scripts/test-soak.sh). The main
#    window at 96, 144 and 192 DPI (tests/msw, morvik_layout_check.exe), and
#    the manifest read back from the zip's morvik.exe.
# 3. The installer: a silent install, the installed program up to its window,
#    a silent uninstall that leaves nothing behind.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$top"
stage_start=$SECONDS

# Where we may, the machine's serial devices are /dev/null for this stage,
# beside the prefix that links no COM number to them.
shield_serial_devices "$@"

echo "--- package (scripts/package-windows.sh)"
"$top/scripts/package-windows.sh"
version=$(sed -n 's/^project(morvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file=$top/dist/morvik-$version-win64.zip
setup=$top/dist/morvik-$version-setup.exe

e2e=$top/build/tests/e2e/e2e_tests
if [ ! -x "$e2e" ]; then
  echo "--- native build for the end-to-end tests (build)"
  build "$top/build" -DMORVIK_WERROR=ON
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik-windows.XXXXXX")
cleanup() {
  set +e
  if [ -d "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1
    "$WINESERVER" -w >/dev/null 2>&1
  fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$work/home
masked_home "$HOME"
start_xvfb

echo "--- Wine prefix"
wine_prefix "$work/prefix"
dosdev=$DOSDEVICES

mkdir -p "$work/zip"
unzip -q "$zip_file" -d "$work/zip"

echo "--- morvik.exe of the zip under Wine (the end-to-end tests)"
# Pictures of failures land in build-msw/e2e.
status=0
mkdir -p "$top/build-msw/e2e"
(cd "$top/build-msw/e2e" &&
 MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe MORVIK_E2E_DOSDEVICES=$dosdev \
   timeout --kill-after=10 1800 "$e2e" "$@") || status=$?
check_wine_prefix || status=1

echo "--- the main window at 100, 150 and 200 % display scale (morvik_layout_check.exe)"
# The real window of the program with its manifest, at the DPI the prefix
# gives (Wine reads LogPixels of HKCU\Control Panel\Desktop when it starts):
# every text fits its control and every control lies inside the window; the
# first run also reads the manifest back from the zip's morvik.exe.
# A screen of its own, as large as those that run at 200 % (2560 x 1600): on
# a smaller one the window could not open at its size at 192 DPI.
cmake --build "$top/build-msw" -j "$jobs" --target morvik_layout_check >/dev/null
checker=$top/build-msw/tests/msw/morvik_layout_check.exe
exe_arg=$("$WINE" winepath -w "$work/zip/morvik.exe" 2>/dev/null)
main_display=$DISPLAY main_xvfb=$XVFB_PID main_run=$XDG_RUNTIME_DIR
MORVIK_XVFB_SCREEN=2560x1600x24 start_xvfb
# start_xvfb sets the native tests' fonts; Wine keeps its own (wine_prefix).
export FONTCONFIG_FILE=$top/tests/fonts-wine.conf
for dpi in 96 144 192; do
  set_wine_dpi "$dpi"
  if timeout --kill-after=10 120 "$WINE" "$checker" ${exe_arg:+"$exe_arg"} 2>"$work/layout.err"; then
    echo "layout at $dpi DPI: ok"
  else
    echo "test-windows: the window at $dpi DPI does not read right" >&2
    tail -n 5 "$work/layout.err" >&2
    status=1
  fi
  exe_arg=
done
kill "$XVFB_PID" 2>/dev/null || true
rm -rf "$XDG_RUNTIME_DIR"
export DISPLAY=$main_display XVFB_PID=$main_xvfb XDG_RUNTIME_DIR=$main_run
set_wine_dpi 96

echo "--- morvik.exe --help in a console on the Polish code page, and redirected"
# script gives Wine a terminal, so the program answers into a real console
# (code page 852, as on a Polish Windows) rather than a pipe.
console=$(cd "$work/zip" && LANG=C.UTF-8 TERM=dumb timeout 120 \
  script -qec "\"$WINE\" cmd /c \"chcp 852 >nul & morvik.exe --help\"" /dev/null 2>&1 |
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r' || true)
if printf '%s\n' "$console" | grep -q '^Użycie: morvik'; then
  echo "console: the answer reads right on code page 852"
else
  echo "test-windows: --help on code page 852 shows: $(printf '%s\n' "$console" | head -n 2)" >&2
  status=1
fi
(cd "$work/zip" && timeout 120 "$WINE" cmd /c "morvik.exe --help > help.txt" >/dev/null 2>&1) || true
if head -n 1 "$work/zip/help.txt" 2>/dev/null | grep -q '^Użycie: morvik'; then
  echo "console: a redirected answer is UTF-8 in its file"
else
  echo "test-windows: --help redirected to a file wrote: $(head -c 80 "$work/zip/help.txt" 2>/dev/null)" >&2
  status=1
fi

echo "--- morvik.exe of the zip under Wine: a 2-minute soak"
soak=$top/build/tests/e2e/morvik_soak
[ -x "$soak" ] || cmake --build "$top/build" -j "$jobs" --target morvik_soak >/dev/null
MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe MORVIK_E2E_DOSDEVICES=$dosdev \
  timeout --kill-after=10 600 "$soak" --seconds "${SOAK_SECONDS:-120}" --seed "${SOAK_SEED:-13}" \
    --cpu-figures-only || status=1
check_wine_prefix || status=1

echo "--- installer"
# installed: true when the program's files, Start-menu entry and uninstall
# registration are all there; false when none of them is.
files=("$WINEPREFIX/drive_c/Program Files/Morvik/morvik.exe"
       "$WINEPREFIX/drive_c/Program Files/Morvik/uninstall.exe"
       "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Morvik.lnk")
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvik'
count_present() {
  local n=0 f
  for f in "${files[@]}"; do [ -e "$f" ] && n=$((n + 1)); done
  [ -d "$WINEPREFIX/drive_c/Program Files/Morvik" ] && n=$((n + 1))
  "$WINE" reg query "$key" /v UninstallString >/dev/null 2>&1 && n=$((n + 1))
  echo "$n"
}
all=$(( ${#files[@]} + 2 ))
installer_ok=1
timeout 300 "$WINE" "$setup" /S || true
"$WINESERVER" -w
got=$(count_present)
if [ "$got" -ne "$all" ]; then
  echo "test-windows: the silent install left $got of $all pieces in place" >&2; installer_ok=0
fi

# The installed program comes up to its window; the close box ends it.
"$WINE" "C:\\Program Files\\Morvik\\morvik.exe" >"$work/installed.log" 2>&1 &
program=$!
# The display is private: the only window named Morvik is this one.
if ! timeout 60 xdotool search --sync --onlyvisible --name '^Morvik' >/dev/null 2>&1; then
  echo "test-windows: the installed program showed no window" >&2; installer_ok=0
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w

timeout 300 "$WINE" "C:\\Program Files\\Morvik\\uninstall.exe" /S || true
# The uninstaller runs on from a copy of itself: wait for every process of
# the prefix.
"$WINESERVER" -w
got=$(count_present)
if [ "$got" -ne 0 ]; then
  echo "test-windows: the silent uninstall left $got pieces behind" >&2; installer_ok=0
fi
[ "$installer_ok" = 1 ] && echo "installer: silent install, start, silent uninstall: ok" || status=1
check_wine_prefix || status=1

echo "test-windows: $(( (SECONDS - stage_start) / 60 )) min $(( (SECONDS - stage_start) % 60 )) s"
exit "$status"
