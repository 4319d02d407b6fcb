#!/bin/sh
# Builds a small sample host tree under BUILD/demo and runs the three
# programs on it, showing what each wrote.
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

rm -rf "$demo"
mkdir -p "$demo/c/BBS/MWORK" "$demo/c/BBS/DISPLAY" "$demo/c/BBS/NODE1" \
         "$demo/c/SCREENS/LOGON" "$demo/run"

today=$(date +%m/%d/%y)
m=$(date +%m | sed 's/^0//')
d=$(date +%d | sed 's/^0//')
y=$(date +%y)
# Record 2 is born today; record 4 too, but written without leading zeros,
# so it never matches (unless today's month and day are both two-digit).
"$bin/mkhost" users "$demo/c/BBS/MWORK/USERS.DAT" \
    "ADA SYSOP=01/15/70" "BETTY BIRTHDAY=$today" "CARL CALLER=12/31/80" \
    "DORA NOZEROS=$m/$d/$y" "EVAN EXAMPLE=07/04/76"

crlf() { printf '%s\r\n' "$@"; }
crlf 'c:\bbs' 'f' > "$demo/run/WISHLY.CFG"
crlf 'c:\bbs' 'c:\bbs\node1' 'a' > "$demo/run/HALLOMA.CFG"
crlf '3' 'CARL CALLER' > "$demo/c/BBS/NODE1/KESTRO.SYS"
crlf 'C:\BBS' '1' > "$demo/run/ROTAVIA.MAS"
crlf 'LOGON' 'C:\SCREENS\LOGON' '3' > "$demo/run/1.CFG"
for n in 1 2 3; do
    crlf "@CLS@@X0B  Logon screen number @X0F$n@X0B of three." \
         '@X09  Pick your favourite, the rotator will not.' \
        > "$demo/c/SCREENS/LOGON/$n.BBS"
    crlf "  Logon screen number $n, the ANSI flavour." \
        > "$demo/c/SCREENS/LOGON/$n.ANS"
done

export DOS_DRIVE_C="$demo/c"
cd "$demo/run"

echo "== wishly, in $demo/run, with DOS_DRIVE_C=$DOS_DRIVE_C"
"$bin/wishly"
echo "== wishly wrote:"
ls "$demo/c/BBS/DISPLAY"
echo "== DISPLAY/2.BBS, shown roughly as the host would show it:"
"$bin/showscreen" --no-pause "$demo/c/BBS/DISPLAY/2.BBS"

echo "== halloma, for caller 3 of the drop file"
"$bin/halloma"
echo "== DISPLAY/3.BBS:"
"$bin/showscreen" --no-pause "$demo/c/BBS/DISPLAY/3.BBS"

echo "== rotavia"
"$bin/rotavia"
echo "== DISPLAY/LOGON.BBS:"
"$bin/showscreen" --no-pause "$demo/c/BBS/DISPLAY/LOGON.BBS"
echo "== the sample tree is in $demo"
