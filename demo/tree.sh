#!/bin/sh
# Writes the sample host tree of the demo into ROOT (which it empties
# first); make demo (demo.sh) and the Windows comparison
# (tests/windows/compare.sh) use it.
#
#   tree.sh ROOT MKHOST
#
#   ROOT/c/                drive C: (DOS_DRIVE_C points here)
#     BBS/MWORK/USERS.DAT  the user file
#     BBS/DISPLAY/         the host's display screens
#     BBS/NODE1/KESTRO.SYS the drop file of the current caller
#     SCREENS/LOGON/       screens for the rotator to pick from
#   ROOT/run/              the working directory: WISHLY.CFG, HALLOMA.CFG,
#                          ROTAVIA.MAS, 1.CFG
set -eu
root=$1
mkhost=$2

rm -rf "$root"
mkdir -p "$root/c/BBS/MWORK" "$root/c/BBS/DISPLAY" "$root/c/BBS/NODE1" \
         "$root/c/SCREENS/LOGON" "$root/run"

today=$(date +%m/%d/%y)
m=$(date +%m | sed 's/^0//')
d=$(date +%d | sed 's/^0//')
y=$(date +%y)
# Record 2 is born today; record 4 too, but written without leading zeros,
# so it never matches (unless today's month and day are both two-digit).
"$mkhost" users "$root/c/BBS/MWORK/USERS.DAT" \
    "ADA SYSOP=01/15/70" "BETTY BIRTHDAY=$today" "CARL CALLER=12/31/80" \
    "DORA NOZEROS=$m/$d/$y" "EVAN EXAMPLE=07/04/76"

crlf() { printf '%s\r\n' "$@"; }
crlf 'c:\bbs' 'f' > "$root/run/WISHLY.CFG"
crlf 'c:\bbs' 'c:\bbs\node1' 'a' > "$root/run/HALLOMA.CFG"
crlf '3' 'CARL CALLER' > "$root/c/BBS/NODE1/KESTRO.SYS"
crlf 'C:\BBS' '1' > "$root/run/ROTAVIA.MAS"
crlf 'LOGON' 'C:\SCREENS\LOGON' '3' > "$root/run/1.CFG"
for n in 1 2 3; do
    crlf "@CLS@@X0B  Logon screen number @X0F$n@X0B of three." \
         '@X09  Pick your favourite, the rotator will not.' \
        > "$root/c/SCREENS/LOGON/$n.BBS"
    crlf "  Logon screen number $n, the ANSI flavour." \
        > "$root/c/SCREENS/LOGON/$n.ANS"
done
