#!/bin/sh
# The Windows programs against the POSIX ones: each sample host tree is
# written twice, each program runs on one copy natively and on the other
# under wine, and the two must agree byte for byte: every file of the tree
# afterwards, the console output redirected to a file (LC_ALL=C and
# NO_COLOR, so the POSIX build writes code page 437 bytes with stand-ins
# for control bytes), what went to stderr, and the exit status.
#
#   compare.sh POSIX_BIN WINDOWS_BIN WORK
#
# Needs WINE (the loader) and a set-up WINEPREFIX in the environment
# (check.sh). Each wine run is bounded by a timeout.
#
# The console of Windows shows bytes 128 to 159 as the letters of code
# page 437, where a POSIX system in a locale that is neither UTF-8 nor a
# PC code page shows "?" (they are C1 controls there): the user names here
# avoid those bytes.
#
# A file that was not found is named as the native path it was looked for
# at, which differs by nature: before the comparison, that line (wrapped
# over rows however its length falls) is joined up, the tree's root becomes
# <C> and backslashes become slashes, on both sides.
set -u
posix_bin=$1 windows_bin=$2 work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
mkhost=$posix_bin/mkhost
: "${WINE:?the wine loader}"

rm -rf "$work"
mkdir -p "$work"
failures=0
runs=0

crlf() { printf '%s\r\n' "$@"; }

# The Windows name wine gives a directory of this system.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# normalise FILE ROOT: the console output FILE with each "The file looked
# for is" line joined up and its native path written from <C>, the root of
# drive C: (ROOT on this side, passed through the environment, since awk
# -v would take its backslashes for escapes), with slashes. A row that the
# line fills to its 80th column is followed by an empty row of the
# console's, on one side only where the paths' lengths differ: that row is
# part of the line.
normalise() {
    ROOT=$2 awk '
        BEGIN { root = ENVIRON["ROOT"] }
        function flush() {
            at = index(text, root)
            if (at > 0)
                text = substr(text, 1, at - 1) "<C>" substr(text, at + length(root))
            gsub(/\\/, "/", text)
            print text
            joining = 0
        }
        joining && $0 == "" && full { full = 0; next }
        joining && $0 == "" { flush() }
        joining { text = text $0; full = length($0) == 80; next }
        /^       The file looked for is/ { joining = 1; text = $0; full = length($0) == 80; next }
        { print }
        END { if (joining) flush() }
    ' "$1"
}

# Builds tree NAME with the function SETUP (called with the root), once for
# each side.
tree() {
    name=$1 setup=$2
    mkdir -p "$work/posix/$name" "$work/windows"
    "$setup" "$work/posix/$name"
    cp -a "$work/posix/$name" "$work/windows/$name"
}

# run NAME PROGRAM [ARG...]: runs the program in NAME's run directory on
# both sides and compares what they did.
run() {
    name=$1 program=$2
    shift 2
    runs=$((runs + 1))
    tag="$name/$runs.$program"
    out=$work/out/$tag
    mkdir -p "$out"
    (
        cd "$work/posix/$name/run" &&
            env -u CLICOLOR_FORCE LC_ALL=C NO_COLOR=1 DOS_DRIVE_C="$work/posix/$name/c" \
                "$posix_bin/$program" "$@" >"$out/posix.out" 2>"$out/posix.err"
        echo $? >"$out/posix.status"
    )
    (
        cd "$work/windows/$name/run" &&
            env -u CLICOLOR_FORCE LC_ALL=C NO_COLOR=1 \
                DOS_DRIVE_C="$(windows_path "$work/windows/$name/c")" \
                timeout 120 "$WINE" "$windows_bin/$program.exe" "$@" \
                >"$out/windows.out" 2>"$out/windows.err"
        echo $? >"$out/windows.status"
    )
    normalise "$out/posix.out" "$work/posix/$name/c" >"$out/posix.cmp"
    normalise "$out/windows.out" "$(windows_path "$work/windows/$name/c")" >"$out/windows.cmp"
    problem=""
    cmp -s "$out/posix.status" "$out/windows.status" ||
        problem="$problem exit status $(cat "$out/posix.status") vs $(cat "$out/windows.status");"
    cmp -s "$out/posix.cmp" "$out/windows.cmp" || problem="$problem stdout differs;"
    cmp -s "$out/posix.err" "$out/windows.err" || problem="$problem stderr differs;"
    diff -r "$work/posix/$name" "$work/windows/$name" >"$out/tree.diff" 2>&1 ||
        problem="$problem the trees differ;"
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAIL $tag ($program $*):$problem"
        for stream in cmp err; do
            cmp -s "$out/posix.$stream" "$out/windows.$stream" ||
                diff "$out/posix.$stream" "$out/windows.$stream" | head -20
        done
        head -20 "$out/tree.diff"
    else
        echo "ok   $tag ($program $*)"
    fi
}

# ---------------------------------------------------------------------------
# The trees.

# The demo's own tree (demo/tree.sh).
demo_tree() {
    sh "$src/demo/tree.sh" "$1" "$mkhost"
}

# Templates: a birthday template with an end mark, screens waiting with
# content and with a SAUCE record, a welcome template.
templates_tree() {
    r=$1
    demo_tree "$r"
    today=$(date +%m/%d/%y)
    "$mkhost" users "$r/c/BBS/MWORK/USERS.DAT" "ADA SYSOP=01/15/70" "BETTY BIRTHDAY=$today" \
        "CARL CALLER=$today" "DORA=$today"
    crlf '@X0E  Happy birthday, @FIRST@!' '@X0B  From all of us.' >"$r/run/WISHLY.BBS"
    printf '\032\032 after the mark' >>"$r/run/WISHLY.BBS"
    crlf '@X0A  Welcome aboard, @NAME@.' >"$r/run/HALLOMA.BBS"
    # A screen saved by a Unix editor, for the previewer's check and fix.
    printf 'one\ntwo\n' >"$r/run/LF.ANS"
    crlf 'A card already waiting' >"$r/c/BBS/DISPLAY/2.BBS"
    printf 'RIP waiting\032' >"$r/c/BBS/DISPLAY/2.RIP"
    # A screen that ends in a SAUCE record (128 bytes: "SAUCE00" and fields).
    printf 'ANSI art\r\n\032' >"$r/c/BBS/DISPLAY/3.ANS"
    printf 'SAUCE00%-35s%-20s%-20s%s' 'Title' 'Author' 'Group' '20260101' >>"$r/c/BBS/DISPLAY/3.ANS"
    head -c 38 /dev/zero >>"$r/c/BBS/DISPLAY/3.ANS"
}

# Many users, names with control bytes and code page 437 glyphs, a
# partial record at the end.
users_tree() {
    r=$1
    demo_tree "$r"
    today=$(date +%m/%d/%y)
    "$mkhost" users "$r/c/BBS/MWORK/USERS.DAT" --count 600 --match-every 97 --tail 300 \
        "$(printf 'ESC\033[2J IN A NAME')=$today" "$(printf 'BOX \260\261\262\333 \341\342')=$today" \
        "$(printf 'TAB\tBELL\007BS\010')=$today" "PLAIN PERSON=$today"
}

# Errors: each run directory holds one broken set-up.
errors_tree() {
    r=$1
    demo_tree "$r"
    crlf 'c:\bbs' >"$r/run/WISHLY.CFG"
    crlf 'c:\bbs' 'c:\bbs\node9' 'a' >"$r/run/HALLOMA.CFG"
    crlf 'C:\BBS' '2' >"$r/run/ROTAVIA.MAS"
    crlf 'LOGON' 'C:\SCREENS\LOGON' '1' >"$r/run/1.CFG"
    crlf 'MENU' 'C:\SCREENS\EMPTY' '3' >"$r/run/2.CFG"
    mkdir -p "$r/c/SCREENS/EMPTY" "$r/run2"
    crlf 'c:\nohost' 'f' >"$r/run2/WISHLY.CFG"
}

# A host tree in small letters, configured in capitals: found regardless
# of case; a read-only screen stays as it was.
lower_tree() {
    r=$1
    mkdir -p "$r/c/bbs/mwork" "$r/c/bbs/display" "$r/c/bbs/node1" "$r/run"
    today=$(date +%m/%d/%y)
    "$mkhost" users "$r/c/bbs/mwork/users.dat" "ADA=01/01/70" "BOB=$today" "CY=$today"
    crlf 'C:\BBS' 'A' >"$r/run/WISHLY.CFG"
    crlf 'C:\BBS' 'C:\BBS\NODE1' 'f' >"$r/run/HALLOMA.CFG"
    crlf '2' 'BOB BUILDER' >"$r/c/bbs/node1/kestro.sys"
    crlf 'waiting' >"$r/c/bbs/display/2.bbs"
    crlf 'kept as it is' >"$r/c/bbs/display/3.bbs"
    chmod 0444 "$r/c/bbs/display/3.bbs"
}

# Rotations: sources with .ANS and .RIP partners, destinations whose
# flavours are replaced, removed or kept (read-only), values in quotes
# with commas. Every pick is forced (one screen present), since a random
# pick cannot be compared.
rotation_tree() {
    r=$1
    mkdir -p "$r/c/BBS/DISPLAY" "$r/c/SCREENS/LOGON" "$r/c/SCREENS/NEWS,OLD" "$r/c/SCREENS/BYE" \
        "$r/run"
    crlf 'C:\BBS' '4' >"$r/run/ROTAVIA.MAS"
    crlf 'LOGON' 'C:\SCREENS\LOGON' '1' >"$r/run/1.CFG"
    crlf '"NEWS"' '"C:\SCREENS\NEWS,OLD"' '5' >"$r/run/2.CFG"
    crlf 'BYE,C:\SCREENS\BYE,1' >"$r/run/3.CFG"
    crlf 'KEPT' 'C:\SCREENS\LOGON' '1' >"$r/run/4.CFG"
    crlf '@X0F Logon one' >"$r/c/SCREENS/LOGON/1.BBS"
    printf '\033[1;37m Logon one\r\n' >"$r/c/SCREENS/LOGON/1.ANS"
    printf '!|c0F|@0000 Logon one|#|#|#\r\n' >"$r/c/SCREENS/LOGON/1.RIP"
    # Past the first 64 KiB block of a copy, in bytes of every value.
    head -c 70000 /dev/urandom | tr -d '\032' >>"$r/c/SCREENS/LOGON/1.ANS"
    crlf '@X0E News, the only one' >"$r/c/SCREENS/NEWS,OLD/1.BBS"
    crlf '@X0C Goodbye' >"$r/c/SCREENS/BYE/1.BBS"
    crlf 'old logon' >"$r/c/BBS/DISPLAY/LOGON.BBS"
    crlf 'old news' >"$r/c/BBS/DISPLAY/NEWS.BBS"
    crlf 'old news ansi' >"$r/c/BBS/DISPLAY/NEWS.ANS"
    crlf 'old news rip' >"$r/c/BBS/DISPLAY/NEWS.RIP"
    crlf 'old bye rip' >"$r/c/BBS/DISPLAY/BYE.RIP"
    crlf 'kept screen' >"$r/c/BBS/DISPLAY/KEPT.BBS"
    chmod 0444 "$r/c/BBS/DISPLAY/KEPT.BBS"
}

# Templates of a flavour's own (one in small letters) beside the shared
# template of wishly, and beside halloma's built-in screen; a listed art
# set of ANSI alone with gaps and names in small letters, drawn under a
# seed of the tests' own (the listing is read in the order of the
# numbers, whatever order the directory gives), a second destination
# with the screen in place left out of a set of two, a set without
# screens, and a source flavour that cannot be read (a directory).
sets_tree() {
    r=$1
    demo_tree "$r"
    today=$(date +%m/%d/%y)
    "$mkhost" users "$r/c/BBS/MWORK/USERS.DAT" "BETTY BIRTHDAY=$today"
    crlf '@X0E  Happy birthday, @FIRST@!' >"$r/run/WISHLY.BBS"
    printf '\033[1;33m Happy birthday!\r\n' >"$r/run/wishly.ans"
    printf '\033[1;36m Welcome!\r\n' >"$r/run/HALLOMA.ANS"
    mkdir -p "$r/c/SCREENS/ART" "$r/c/SCREENS/PAIR" "$r/c/SCREENS/NONE" "$r/c/SCREENS/BAD/1.RIP" \
        "$r/run2"
    for n in 2 5 9 14; do
        printf '\033[1;3%sm Art %s\r\n' "$((n % 8))" "$n" >"$r/c/SCREENS/ART/$n.ans"
    done
    crlf 'not a screen' >"$r/c/SCREENS/ART/07.ANS"
    crlf '@X0F Pair one' >"$r/c/SCREENS/PAIR/1.BBS"
    crlf '@X0F Pair two' >"$r/c/SCREENS/PAIR/2.BBS"
    cp "$r/c/SCREENS/PAIR/1.BBS" "$r/c/BBS/DISPLAY/DUO.BBS"
    crlf '@X0F Bad one' >"$r/c/SCREENS/BAD/1.BBS"
    crlf 'old bad' >"$r/c/BBS/DISPLAY/BAD.BBS"
    crlf 'C:\BBS' '3' >"$r/run/ROTAVIA.MAS"
    crlf 'LOGON' 'C:\SCREENS\ART' '0' 'set list' >"$r/run/1.CFG"
    crlf 'DUO' 'C:\SCREENS\PAIR' '0' 'SET LIST NOREPEAT' >"$r/run/2.CFG"
    crlf 'BAD' 'C:\SCREENS\BAD' '1' >"$r/run/3.CFG"
    crlf 'C:\BBS' '1' >"$r/run2/ROTAVIA.MAS"
    crlf 'NEWS' 'C:\SCREENS\NONE' '0' 'SET LIST' >"$r/run2/1.CFG"
}

# LF line ends, as a Unix editor writes them, in every configuration file
# and the drop file; then runs that lose screens, with a host that has no
# DISPLAY (run2: cards, a welcome and copies that cannot be written), and a
# drop file that names no caller (run3).
lf_tree() {
    r=$1
    demo_tree "$r"
    printf '%s\n' 'c:\bbs' 'f' >"$r/run/WISHLY.CFG"
    printf '%s\n' 'c:\bbs' 'c:\bbs\node1' 'a' >"$r/run/HALLOMA.CFG"
    printf '%s\n' '3' 'CARL CALLER' >"$r/c/BBS/NODE1/KESTRO.SYS"
    printf '%s\n' 'C:\BBS' '1' >"$r/run/ROTAVIA.MAS"
    printf '%s\n' 'LOGON' 'C:\SCREENS\LOGON' '1' >"$r/run/1.CFG"
    mkdir -p "$r/run2" "$r/run3" "$r/c/NODISPLAY/MWORK" "$r/c/BBS/NODE3"
    cp "$r/c/BBS/MWORK/USERS.DAT" "$r/c/NODISPLAY/MWORK/USERS.DAT"
    crlf 'C:\NODISPLAY' 'f' >"$r/run2/WISHLY.CFG"
    crlf 'C:\NODISPLAY' 'C:\BBS\NODE1' 'f' >"$r/run2/HALLOMA.CFG"
    crlf 'C:\NODISPLAY' '1' >"$r/run2/ROTAVIA.MAS"
    cp "$r/run/1.CFG" "$r/run2/1.CFG"
    crlf 'c:\bbs' 'c:\bbs\node3' 'f' >"$r/run3/HALLOMA.CFG"
    crlf '17.6' 'HALF A CALLER' >"$r/c/BBS/NODE3/KESTRO.SYS"
}

# Records of runs, on the day DOOR_TEST_TODAY makes today: wishly
# --catch-up four days after the last run that completed, with a screen it
# cannot write; halloma --once on a drop file it welcomed already.
records_tree() {
    r=$1
    demo_tree "$r"
    "$mkhost" users "$r/c/BBS/MWORK/USERS.DAT" "ADA=12/26/70" "BEA=12/28/70" "CY=12/30/70" \
        "DEE=12/30/71"
    crlf 'WISHLY.DAY 1' 'COMPLETED 2026-12-26' 'END' >"$r/run/WISHLY.DAY"
    crlf 'kept as it is' >"$r/c/BBS/DISPLAY/4.RIP"
    chmod 0444 "$r/c/BBS/DISPLAY/4.RIP"
}

# Cards and welcomes that leave again (--keep): the demo's tree with users
# born on 28 and 29 December.
keep_tree() {
    r=$1
    demo_tree "$r"
    "$mkhost" users "$r/c/BBS/MWORK/USERS.DAT" "ADA=12/28/70" "BEA=12/29/70"
}

# ---------------------------------------------------------------------------
# The runs.

tree demo demo_tree
run demo wishly
run demo halloma
# The demo's rotation picks one of three at random: here only its first.
for side in posix windows; do
    crlf 'LOGON' 'C:\SCREENS\LOGON' '1' >"$work/$side/demo/run/1.CFG"
done
run demo rotavia
run demo showscreen --no-pause ../c/BBS/DISPLAY/2.BBS ../c/BBS/DISPLAY/LOGON.BBS
run demo showscreen --plain --info ../c/BBS/DISPLAY/3.BBS
# kestro-users: the list, a record added and one set, by WISHLY.CFG's host
# and by a relative name of the file.
run demo kestro-users
run demo kestro-users add "NEW CALLER" 01/01/70
run demo kestro-users set 2 "BETTY BIRTHDAY" 02/29/64
run demo kestro-users -f ../c/BBS/MWORK/USERS.DAT list

tree templates templates_tree
run templates wishly
run templates wishly
run templates halloma
run templates showscreen --no-pause --info ../c/BBS/DISPLAY/3.ANS
run templates showscreen --check --verbose ../c/BBS/DISPLAY/3.ANS LF.ANS
run templates showscreen --fix=LF.NEW LF.ANS
run templates showscreen --check LF.NEW

tree users users_tree
run users wishly -n
run users wishly -q
run users wishly
run users halloma --dry-run

tree errors errors_tree
run errors wishly
run errors halloma
run errors rotavia
run errors wishly -C ../run2
run errors wishly --no-such-option
run errors rotavia -C ../no-such-directory
run errors showscreen --plain ../c/BBS/DISPLAY/NOSUCH.BBS ../c/BBS

tree lower lower_tree
run lower wishly
run lower halloma
run lower wishly

tree lf lf_tree
run lf wishly
run lf halloma
run lf rotavia
run lf wishly -C ../run2
run lf halloma -q -C ../run2
run lf rotavia -n -C ../run2
run lf rotavia -C ../run2
run lf halloma -C ../run3

tree records records_tree
export DOOR_TEST_TODAY=2026-12-30
run records wishly --catch-up
run records wishly --catch-up
run records wishly --catch-up -n
run records halloma --once --wait=5
run records halloma --once
unset DOOR_TEST_TODAY

tree keep keep_tree
export DOOR_TEST_TODAY=2026-12-28
run keep wishly --catch-up --keep=1
run keep halloma --once --keep=1
export DOOR_TEST_TODAY=2026-12-30
run keep wishly --catch-up --keep=1 -n
run keep wishly --catch-up --keep=1
run keep halloma --once --keep=1
unset DOOR_TEST_TODAY

tree rotation rotation_tree
run rotation rotavia -n
run rotation rotavia
run rotation rotavia

tree sets sets_tree
run sets wishly
run sets halloma
export DOOR_TEST_PICK_SEED=7
run sets rotavia -n
run sets rotavia
run sets rotavia
run sets rotavia -C ../run2
unset DOOR_TEST_PICK_SEED

echo "$runs runs compared, $failures differ"
[ "$failures" -eq 0 ]
