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
#    prefix in which every other COM number leads nowhere (one test drives
#    it with the zip's morvikctl.exe through its named pipe); then the same
#    2-minute soak as the native stage (scripts/test-soak.sh), beside the
#    checks that follow. The main window and its chart at 96, 144 and 192
#    DPI (tests/msw, morvik_layout_check.exe), and the manifest read back
#    from the zip's morvik.exe.
# 3. The installer: an earlier build (the same files as version 1.0) whose
#    program runs refuses a silent upgrade and a silent uninstall (exit code
#    2, nothing changed); closed, it is upgraded in its folder, with the new
#    version and size in "Apps"; the upgraded program up to its window; the
#    registered silent uninstall, and a fresh install with a plain silent
#    uninstall, leave nothing behind.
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
  if [ -n "${soak_pid:-}" ]; then kill "$soak_pid" 2>/dev/null; wait "$soak_pid" 2>/dev/null; fi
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
# The misbehaving pipe client of the Wine control test.
cmake --build "$top/build-msw" -j "$jobs" --target morvik_pipe_client >/dev/null

status=0
echo "--- morvik.exe's icons"
# Explorer, the Start menu and the installer's "Apps" entry show a program's
# first icon group: it must be the full icon; the window's "aaaa" holds
# exactly a 32 and a 16 px image in 16 colours.
icons=$(wrestool -l --type=group_icon "$work/zip/morvik.exe")
first=$(head -n 1 <<<"$icons" | sed -n "s/.*--name='\([^']*\)'.*/\1/p")
sizes_of() {  # group name -> "width/bits" per image, in the group's order
  wrestool -x --type=group_icon --name="$1" -o "$work/group.ico" "$work/zip/morvik.exe"
  icotool -l "$work/group.ico" | sed 's/.*--width=\([0-9]*\).*--bit-depth=\([0-9]*\).*/\1\/\2/' | tr '\n' ' '
}
full=$(sizes_of "$first")
aaaa=$(sizes_of AAAA)
if [ "$full" = "16/32 20/32 24/32 32/32 40/32 48/32 64/32 256/32 " ] && [ "$aaaa" = "32/4 16/4 " ]; then
  echo "icons: first group $first ($full), AAAA ($aaaa)"
else
  echo "test-windows: first icon group '$first' holds $full; AAAA holds $aaaa" >&2
  status=1
fi

echo "--- morvik.exe of the zip under Wine (the end-to-end tests, in two halves side by side)"
# Most of their time is waiting on the program's search and ticks, so the
# tests run in two halves at once (GoogleTest's sharding), each with a copy
# of the prefix, an X display and a masked home of its own: the cards link
# their COM numbers into both. Pictures of failures land in
# build-msw/e2e/<shard>.
"$WINESERVER" -w
cp -a "$WINEPREFIX" "$work/prefix-1"
e2e_shard() {
  local shard=$1; shift
  if [ "$shard" = 1 ]; then
    export WINEPREFIX=$work/prefix-1 HOME=$work/home-1
    masked_home "$HOME"
    start_xvfb || return 1
    # start_xvfb sets the native tests' fonts; Wine keeps its own.
    export FONTCONFIG_FILE=$top/tests/fonts-wine.conf
    # set +e: a display or a Wine server already gone is no failure.
    trap 'set +e; kill "$XVFB_PID" 2>/dev/null; "$WINESERVER" -k 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
  fi
  mkdir -p "$top/build-msw/e2e/$shard"
  cd "$top/build-msw/e2e/$shard" &&
    GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
    MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe \
    MORVIK_E2E_CTL=$work/zip/morvikctl.exe MORVIK_E2E_DOSDEVICES=$WINEPREFIX/dosdevices \
    MORVIK_E2E_PIPE_CLIENT=$top/build-msw/tests/msw/morvik_pipe_client.exe \
      timeout --kill-after=10 1800 "$e2e" "$@"
}
(e2e_shard 1 "$@") >"$work/e2e-1.log" 2>&1 &
shard1=$!
(e2e_shard 0 "$@") || status=$?
wait "$shard1" || status=$?
sed 's/^/[shard 1] /' "$work/e2e-1.log"
check_wine_prefix || status=1
DOSDEVICES=$work/prefix-1/dosdevices check_wine_prefix || status=1

echo "--- morvik.exe of the zip under Wine: a 2-minute soak, beside the checks below"
# The soak is two minutes of wall time and little CPU: it runs beside the
# rest of this stage in the first half's prefix (the end-to-end tests are
# done with it), with a display and a masked home of its own. Its report
# comes at the end of the stage.
soak=$top/build/tests/e2e/morvik_soak
[ -x "$soak" ] || cmake --build "$top/build" -j "$jobs" --target morvik_soak >/dev/null
wine_soak() {
  export WINEPREFIX=$work/prefix-1 HOME=$work/home-soak
  masked_home "$HOME"
  start_xvfb || return 1
  export FONTCONFIG_FILE=$top/tests/fonts-wine.conf
  # set +e: a display or a Wine server already gone is no failure.
  trap 'set +e; kill "$XVFB_PID" 2>/dev/null; "$WINESERVER" -k 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
  local rc=0
  MORVIK_E2E_WINE=$WINE MORVIK_E2E_PROGRAM=$work/zip/morvik.exe MORVIK_E2E_DOSDEVICES=$WINEPREFIX/dosdevices \
    timeout --kill-after=10 600 "$soak" --seconds "${SOAK_SECONDS:-120}" --seed "${SOAK_SEED:-13}" \
      --cpu-figures-only || rc=1
  DOSDEVICES=$WINEPREFIX/dosdevices check_wine_prefix || rc=1
  return "$rc"
}
(wine_soak) >"$work/soak.log" 2>&1 &
soak_pid=$!

echo "--- the main window and its chart at 100, 150 and 200 % display scale (morvik_layout_check.exe)"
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
# morvikctl.exe writes to a console through the same wide calls.
for exe in morvik morvikctl; do
  console=$(cd "$work/zip" && LANG=C.UTF-8 TERM=dumb timeout 120 \
    script -qec "\"$WINE\" cmd /c \"chcp 852 >nul & $exe.exe --help\"" /dev/null 2>&1 |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r' || true)
  if printf '%s\n' "$console" | grep -q "^Użycie: $exe\b"; then
    echo "console: $exe.exe's answer reads right on code page 852"
  else
    echo "test-windows: $exe.exe --help on code page 852 shows: $(printf '%s\n' "$console" | head -n 2)" >&2
    status=1
  fi
done
(cd "$work/zip" && timeout 120 "$WINE" cmd /c "morvik.exe --help > help.txt" >/dev/null 2>&1) || true
if head -n 1 "$work/zip/help.txt" 2>/dev/null | grep -q '^Użycie: morvik'; then
  echo "console: a redirected answer is UTF-8 in its file"
else
  echo "test-windows: --help redirected to a file wrote: $(head -c 80 "$work/zip/help.txt" 2>/dev/null)" >&2
  status=1
fi

echo "--- morvik.exe's and morvikctl.exe's exit codes as a batch file sees them"
# The same as on Linux: 0 for an answer, 2 for a wrong call.
{
  printf '@echo off\r\n'
  for a in --version --help --ports --nieznana COM3; do
    printf 'morvik.exe %s >nul 2>&1\r\necho %s %%ERRORLEVEL%%\r\n' "$a" "$a"
  done
  printf 'morvik.exe COM3 >nul 2>&1\r\nif errorlevel 2 echo if errorlevel 2\r\n'
  # A console program: cmd waits for it. No morvik.exe runs now.
  for a in frob info; do
    printf 'morvikctl.exe %s >nul 2>&1\r\necho morvikctl-%s %%ERRORLEVEL%%\r\n' "$a" "$a"
  done
} >"$work/zip/codes.bat"
codes=$(cd "$work/zip" && timeout 120 "$WINE" cmd /c codes.bat 2>/dev/null | tr -d '\r' | tr '\n' ' ' || true)
if [ "$codes" = "--version 0 --help 0 --ports 0 --nieznana 2 COM3 2 if errorlevel 2 morvikctl-frob 2 morvikctl-info 3 " ]; then
  echo "exit codes: $codes"
else
  echo "test-windows: a batch file sees the exit codes: $codes" >&2
  status=1
fi

echo "--- morvik.exe --self-test on code page 852, its report to a file with Polish letters in its name"
card_bin=$top/build/virtual_card/morvik-virtual-card
[ -x "$card_bin" ] || cmake --build "$top/build" -j "$jobs" --target morvik-virtual-card >/dev/null
"$card_bin" --steady --jumpers 1 >"$work/card.out" 2>&1 &
card=$!
await_card "$work/card.out" "$card" || true
ln -sfn "$HOME/.morvik/ports/com1" "$dosdev/com1"
console=$(cd "$work/zip" && LANG=C.UTF-8 TERM=dumb timeout 180 \
  script -qec "\"$WINE\" cmd /c \"chcp 852 >nul & morvik.exe --self-test --report raport-łódź.txt\"" /dev/null 2>&1 |
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r' || true)
"$WINESERVER" -w
kill "$card" 2>/dev/null || true
wait "$card" 2>/dev/null || true
ln -sfn /nonexistent/morvik-masked "$dosdev/com1"
if printf '%s\n' "$console" | grep -q '^Test karty portów Morvik' &&
   printf '%s\n' "$console" | grep -q '^Wynik: KARTA SPRAWNA'; then
  echo "self-test: the report reads right on code page 852"
else
  echo "test-windows: the self-test's report on code page 852 shows: $(printf '%s\n' "$console" | head -n 2)" >&2
  status=1
fi
if grep -q '^Wynik: KARTA SPRAWNA' "$work/zip/raport-łódź.txt" 2>/dev/null; then
  echo "self-test: the report is in raport-łódź.txt"
else
  echo "test-windows: no report in raport-łódź.txt; the folder holds: $(ls "$work/zip" | tr '\n' ' ')" >&2
  status=1
fi

echo "--- installer"
# An earlier build to upgrade: the zip's files under a lower version, its
# program told apart from the new one by bytes after its end (Windows loads it
# all the same). Its installer takes NSIS's own icon, whatever icon the
# package gives the real one.
old=$work/older-build
mkdir -p "$old"
cp "$work/zip/README.txt" "$work/zip/morvikctl.exe" "$old/"
{ cat "$work/zip/morvik.exe"; printf 'an older build'; } >"$old/morvik.exe"
makensis -V1 -NOCD -DVERSION=1.0 -DSTAGE="$old" \
  -DICON=/usr/share/nsis/Contrib/Graphics/Icons/modern-install.ico \
  -DOUTFILE="$work/morvik-1.0-setup.exe" "$top/scripts/windows/morvik.nsi" >/dev/null

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvik'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
earlier_dir=$WINEPREFIX/drive_c/Morvik
default_dir="$WINEPREFIX/drive_c/Program Files/Morvik"
# reg_value NAME: NAME of the program's uninstall entry, or nothing.
reg_value() {
  "$WINE" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
# count_present DIR: how many of the 6 pieces of an installation in DIR are
# there: its folder and three files, the Start-menu entry, the registration.
count_present() {
  local n=0 f
  for f in "$1" "$1/morvik.exe" "$1/README.txt" "$1/uninstall.exe" "$start_menu/Morvik.lnk"; do
    [ -e "$f" ] && n=$((n + 1))
  done
  [ -n "$(reg_value UninstallString)" ] && n=$((n + 1))
  echo "$n"
}
# run_wine EXE ARGS...: runs it to its end and sets rc to its exit code.
run_wine() { rc=0; timeout 300 "$WINE" "$@" || rc=$?; "$WINESERVER" -w; }
# start_program WINDOWS-PATH: the program comes up to its window. The display
# is private: the only window named Morvik is this one.
start_program() {
  "$WINE" "$1" >>"$work/installed.log" 2>&1 &
  program=$!
  timeout 60 xdotool search --sync --onlyvisible --name '^Morvik' >/dev/null 2>&1 ||
    fail "$1 showed no window"
}
stop_program() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w
}
installer_ok=1
fail() { echo "test-windows: installer: $*" >&2; installer_ok=0; }

# The earlier build, in a folder of the user's choice.
run_wine "$work/morvik-1.0-setup.exe" /S '/D=C:\Morvik'
[ "$rc" = 0 ] && [ "$(count_present "$earlier_dir")" = 6 ] && [ "$(reg_value DisplayVersion)" = 1.0 ] ||
  fail "the earlier build did not install (exit code $rc)"

# While it runs, a silent upgrade and a silent uninstall stop with exit code
# 2 and change nothing.
start_program 'C:\Morvik\morvik.exe'
rc=0; timeout 300 "$WINE" "$setup" /S || rc=$?
[ "$rc" = 2 ] || fail "an upgrade over the running program exited with $rc"
cmp -s "$old/morvik.exe" "$earlier_dir/morvik.exe" && [ "$(reg_value DisplayVersion)" = 1.0 ] ||
  fail "an upgrade over the running program replaced it"
rc=0; timeout 300 "$WINE" 'C:\Morvik\uninstall.exe' /S '_?=C:\Morvik' || rc=$?
[ "$rc" = 2 ] || fail "an uninstall of the running program exited with $rc"
[ "$(count_present "$earlier_dir")" = 6 ] && cmp -s "$old/morvik.exe" "$earlier_dir/morvik.exe" ||
  fail "an uninstall of the running program removed some of it"
stop_program

# Closed, it is upgraded in its own folder, and "Apps" shows the new version
# and the size of the folder.
run_wine "$setup" /S
cmp -s "$work/zip/morvik.exe" "$earlier_dir/morvik.exe" && [ "$(reg_value DisplayVersion)" = "$version" ] ||
  fail "the upgrade (exit code $rc) left version $(reg_value DisplayVersion) in C:\\Morvik"
[ -e "$default_dir" ] && fail "the upgrade went to Program Files, not to the earlier build's folder"
size=$(reg_value EstimatedSize)
folder_kib=$(( $(cat "$earlier_dir"/* | wc -c) / 1024 ))
if [ -z "$size" ] || [ $(( size )) -lt $(( folder_kib - 4 )) ] || [ $(( size )) -gt $(( folder_kib + 4 )) ]; then
  fail "EstimatedSize is '$size', the folder holds $folder_kib KiB"
fi
echo "installer: upgrade 1.0 -> $version in C:\\Morvik, EstimatedSize $(( size )) KiB (folder $folder_kib KiB)"

# The upgraded program comes up to its window; the close box ends it.
start_program 'C:\Morvik\morvik.exe'
stop_program

# The uninstall that Windows runs (the registered quiet form, in place):
# exit code 0, and nothing left once its copy in TEMP has removed the rest.
quiet=$(reg_value QuietUninstallString)
[ "$quiet" = '"C:\Morvik\uninstall.exe" /S _?=C:\Morvik' ] || fail "QuietUninstallString is '$quiet'"
run_wine 'C:\Morvik\uninstall.exe' /S '_?=C:\Morvik'
got=$(count_present "$earlier_dir")
[ "$rc" = 0 ] && [ "$got" = 0 ] || fail "the registered silent uninstall (exit code $rc) left $got pieces"

# A fresh install goes to Program Files; a plain silent uninstall (NSIS's
# copy in TEMP) leaves nothing behind.
run_wine "$setup" /S
got=$(count_present "$default_dir")
[ "$rc" = 0 ] && [ "$got" = 6 ] || fail "the silent install (exit code $rc) left $got of 6 pieces"
run_wine 'C:\Program Files\Morvik\uninstall.exe' /S
got=$(count_present "$default_dir")
[ "$got" = 0 ] || fail "the silent uninstall left $got pieces behind"

if [ "$installer_ok" = 1 ]; then
  echo "installer: upgrade refused while the program runs, upgrade in place, silent install and uninstall: ok"
else
  status=1
fi
check_wine_prefix || status=1

echo "--- the window's icons at 150 % scale"
# Wine hands a window's two icons to X (_NET_WM_ICON). At 144 dpi the task
# switcher asks for 48 px and the title bar for 24 px: each must come in its
# own size from the icon resources, not as the 32 and 16 px ones scaled up.
"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$WINESERVER" -w
"$WINE" "$work/zip/morvik.exe" >"$work/icons.log" 2>&1 &
program=$!
sizes=
if window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Morvik' | head -n 1); then
  for _ in $(seq 50); do
    sizes=$(xprop -id "$window" -notype 32c _NET_WM_ICON 2>/dev/null | awk -F' = ' 'NF == 2 {
      n = split($2, v, ", "); for (i = 1; i + 1 <= n; i += 2 + v[i] * v[i + 1]) printf "%sx%s ", v[i], v[i + 1] }')
    [ -n "$sizes" ] && break
    sleep 0.2
  done
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w
"$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
if [ "$sizes" = "48x48 24x24 " ]; then
  echo "icons at 144 dpi: $sizes"
else
  echo "test-windows: at 144 dpi the window's icons are '$sizes', not 48x48 and 24x24" >&2
  status=1
fi

echo "--- the 2-minute soak under Wine (beside the checks above)"
soak_status=0
wait "$soak_pid" || soak_status=$?
soak_pid=
cat "$work/soak.log"
if [ "$soak_status" != 0 ]; then
  echo "test-windows: the soak under Wine failed (exit status $soak_status)" >&2
  status=1
fi

echo "test-windows: $(( (SECONDS - stage_start) / 60 )) min $(( (SECONDS - stage_start) % 60 )) s"
exit "$status"
