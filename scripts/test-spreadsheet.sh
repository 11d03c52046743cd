#!/usr/bin/env bash
# A real spreadsheet opens the spreadsheet dialect: LibreOffice Calc, set to
# Polish, converts a recording and another table written through the dialect
# (tests/spreadsheet/csv_sample) without a display, once with the import's
# defaults (a double-click: separators comma, semicolon and tab; no "detect
# special numbers") and once with only ';' chosen; the cells are read back
# (tests/spreadsheet/check_cells.py): every row as many columns as the
# header, numbers as numbers, times as date-times, texts letter for letter.
# Installs the program if it is missing. MORVIK_BUILD_DIR picks the build
# folder (default build/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

"$top/scripts/deps.sh" spreadsheet
dir=${MORVIK_BUILD_DIR:-$top/build}
sample=$dir/tests/spreadsheet/csv_sample
[ -x "$sample" ] || build "$dir" -DMORVIK_TESTS=ON -- csv_sample

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing of the machine's own settings: a home and a profile of this run.
export HOME=$work/home
mkdir -p "$HOME" "$work/profile/user"
export LANG=pl_PL.UTF-8 LC_ALL=
cat >"$work/profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>pl-PL</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>pl-PL</value></prop></item>
</oor:items>
XCU

"$sample" "$work"
# The import's options: separators (character codes), text delimiter ("),
# character set (76: UTF-8, which the file's mark says), first row, column
# types, language (0: the program's, Polish here), quoted field as text,
# detect special numbers.
status=0
for run in "defaults 44/59/9,34,76,1,,0,false,false" "semicolon 59,34,76,1,,0,false,false"; do
  name=${run%% *} options=${run#* }
  soffice "-env:UserInstallation=file://$work/profile" --headless --infilter="CSV:$options" \
    --convert-to fods --outdir "$work/$name" "$work/pomiary.csv" "$work/tabela.csv" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; status=1; continue; }
  for table in pomiary tabela; do
    python3 "$top/tests/spreadsheet/check_cells.py" "$work/$name/$table.fods" "$work/$table.cells" || status=1
  done
done
exit "$status"
