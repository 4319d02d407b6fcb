#!/bin/sh
# Builds a small sample host tree under BUILD/demo (tree.sh) and runs the
# three programs on it, showing what each wrote.
#
#   BUILD/demo/c/          drive C: (DOS_DRIVE_C points here)
#     BBS/MWORK/USERS.DAT  the user file
#     BBS/DISPLAY/         the host's display screens
#     BBS/NODE1/KESTRO.SYS the drop file of the current caller
#     SCREENS/LOGON/       screens for the rotator to pick from
#   BUILD/demo/run/        the working directory: WISHLY.CFG, HALLOMA.CFG,
#                          ROTAVIA.MAS, 1.CFG
set -eu
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
demo=$(cd "$build" && pwd)/demo

sh "$(dirname "$0")/tree.sh" "$demo" "$bin/mkhost"

export DOS_DRIVE_C="$demo/c"
cd "$demo/run"

echo "== wishly, in $demo/run, with DOS_DRIVE_C=$DOS_DRIVE_C"
"$bin/wishly"
echo "== wishly wrote:"
ls "$demo/c/BBS/DISPLAY"
# The previews fill the host's macros with the user's own record, as the
# host does: its name (offset 0), alias (61) and birth date (355).
field() {
    dd if="$demo/c/BBS/MWORK/USERS.DAT" bs=1 skip=$((($1 - 1) * 1024 + $2)) count=$3 2>/dev/null |
        tr -d '\000'
}
preview() {
    "$bin/showscreen" --no-pause --name="$(field $1 0 61)" --alias="$(field $1 61 31)" \
        --birthdate="$(field $1 355 8)" "$demo/c/BBS/DISPLAY/$1.BBS"
}
echo "== DISPLAY/2.BBS, shown roughly as the host would show it to $(field 2 0 61):"
preview 2

echo "== halloma, for caller 3 of the drop file"
"$bin/halloma"
echo "== DISPLAY/3.BBS, as $(field 3 0 61) sees it:"
preview 3

echo "== rotavia"
"$bin/rotavia"
echo "== DISPLAY/LOGON.BBS:"
"$bin/showscreen" --no-pause "$demo/c/BBS/DISPLAY/LOGON.BBS"
echo "== the sample tree is in $demo"
