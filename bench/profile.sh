#!/bin/sh
# Where the programs' time goes, counted per unit of their work against
# their floors: system calls (strace -c) and, where valgrind is installed,
# instructions (callgrind). Counts, not times, so it is not one of the
# benchmarks that `make bench` runs.
#
#   sh bench/profile.sh BUILD_DIR [UNITS]
#
# On small hosts under $TMPDIR (or /tmp), set up as a sysop's tree would be
# (nothing written the second before a run), each unit counted as the run with
# UNITS (default 100) units less the same run without them, divided by UNITS:
#
#   wishly   per card, UNITS users born today, into a DISPLAY of 5,000 other
#            files, the screens new and then existing (less a run over as
#            many users born on other days); new screens also as a run of
#            many cards finds them, in a listing of DISPLAY rather than by
#            asking for each name's spellings (DOOR_TEST_SPELLING_ASKS=0,
#            and FLOOR_ASKS=0 for the rule-keeping floor)
#   rotavia  per destination of three 4 KiB flavours, a first run and a
#            later one (less a run of no destination)
#   halloma  per run, the whole of one run into new screens and into
#            existing ones, the start-up alone (`halloma --version`), and
#            the floor linked with the shared C library
#
# each beside its two floors of bench/ doing the same: the plain one and the
# one keeping the README's rules (-r). halloma's floors are those linked as
# halloma is (statically where the C library has a static form).

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: profile.sh BUILD_DIR [UNITS]}
UNITS=${2:-100}
bench_tools "$BUILD" wishly rotavia halloma mkhost
build_floor "$BUILD" wishly_floor
build_floor "$BUILD" rotavia_floor
bench_root profile
command -v strace > /dev/null 2>&1 || {
    echo "profile: strace is not installed (apt-get install strace)" >&2
    exit 1
}
VALGRIND=
if command -v valgrind > /dev/null 2>&1; then VALGRIND=yes; fi

# The system calls of one command run from directory $1, stdout to /dev/null.
calls() {
    dir=$1
    shift
    $RESET
    (cd "$dir" && strace -c -o "$ROOT/strace.out" "$@" > /dev/null)
    awk '$NF == "total" { print $4 }' "$ROOT/strace.out"
}

# Its instructions, or 0 without valgrind.
instructions() {
    [ -n "$VALGRIND" ] || { echo 0; return; }
    dir=$1
    shift
    $RESET
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        --log-file="$ROOT/valgrind.out" "$@" > /dev/null)
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$ROOT/valgrind.out"
}

# "CALLS INSTRUCTIONS" of one command, each counted on a run that starts
# after the function $1 (":" for none) has set up the host.
counts() {
    RESET=$1
    shift
    echo "$(calls "$@") $(instructions "$@")"
}

# One line: what $1 is, the counts with units ($2 $3) and without ($4 $5)
# per unit, for the program; then the same for the floor ($6...$9) and for
# the rule-keeping floor (${10}...${13}).
show() {
    awk -v what="$1" -v units="$UNITS" -v c="$2" -v i="$3" -v c0="$4" -v i0="$5" \
        -v fc="$6" -v fi="$7" -v fc0="$8" -v fi0="$9" \
        -v rc="${10}" -v ri="${11}" -v rc0="${12}" -v ri0="${13}" 'BEGIN {
        printf "  %-34s calls %6.1f  floor %5.1f  rules %5.1f", what, (c - c0) / units,
            (fc - fc0) / units, (rc - rc0) / units
        if (i > 0) printf "   instructions %7.0f  floor %6.0f  rules %6.0f", (i - i0) / units,
            (fi - fi0) / units, (ri - ri0) / units
        printf "\n" }'
}

# wishly: a host C:\BBS whose DISPLAY holds 5,000 other screens.
mkdir -p "$ROOT/BBS/MWORK" "$ROOT/BBS/DISPLAY" "$ROOT/WORK"
printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
(cd "$ROOT/BBS/DISPLAY" && awk 'BEGIN { split("BBS ANS RIP", ext, " ")
    for (i = 0; i < 5000; i++) printf "%d.%s\n", 100001 + int(i / 3), ext[i % 3 + 1] }' | xargs touch)
USERS=$ROOT/BBS/MWORK/USERS.DAT
DISPLAY=$ROOT/BBS/DISPLAY
clear_cards() { (cd "$DISPLAY" && awk -v n="$UNITS" 'BEGIN {
    for (i = 1; i <= n; i++) printf "%d.BBS\n%d.ANS\n%d.RIP\n", i, i, i }' | xargs rm -f); }
"$MKHOST" users "$USERS" --count "$UNITS" --match-every 1
settle_tree
(cd "$ROOT/WORK" && "$WISHLY" > "$ROOT/console")
for ext in BBS ANS RIP; do cp "$DISPLAY/1.$ext" "$ROOT/CARD.$ext"; done
floor() { echo "$WISHLY_FLOOR" ${1:-} "$USERS" "$ROOT/CARD" "$DISPLAY" -c "$ROOT/console"; }
new=$(counts clear_cards "$ROOT/WORK" "$WISHLY")
floor_new=$(counts clear_cards "$ROOT/WORK" $(floor))
rules_new=$(counts clear_cards "$ROOT/WORK" $(floor -r))
listed=$(export DOOR_TEST_SPELLING_ASKS=0; counts clear_cards "$ROOT/WORK" "$WISHLY")
floor_listed=$floor_new
rules_listed=$(export FLOOR_ASKS=0; counts clear_cards "$ROOT/WORK" $(floor -r))
existing=$(counts : "$ROOT/WORK" "$WISHLY")
floor_existing=$(counts : "$ROOT/WORK" $(floor))
rules_existing=$(counts : "$ROOT/WORK" $(floor -r))
"$MKHOST" users "$USERS" --count "$UNITS"
none=$(counts : "$ROOT/WORK" "$WISHLY")
floor_none=$(counts : "$ROOT/WORK" $(floor))
rules_none=$(counts : "$ROOT/WORK" $(floor -r))
echo "wishly, $UNITS cards into a DISPLAY of 5000 other files:"
show "per card, new screens:" $new $none $floor_new $floor_none $rules_new $rules_none
show "per card, new, DISPLAY listed:" $listed $none $floor_listed $floor_none $rules_listed $rules_none
show "per card, existing screens:" $existing $none $floor_existing $floor_none $rules_existing $rules_none

# rotavia: destinations whose one source screen has three flavours.
mkdir -p "$ROOT/SRC" "$ROOT/RWORK"
k=1
while [ $k -le "$UNITS" ]; do
    mkdir "$ROOT/SRC/S$k"
    for ext in BBS ANS RIP; do head -c 4096 /dev/zero | tr '\0' 'x' > "$ROOT/SRC/S$k/1.$ext"; done
    printf 'R%s\r\n%s\r\n1\r\n' $k "$ROOT/SRC/S$k" > "$ROOT/RWORK/$k.CFG"
    k=$((k + 1))
done
master() { printf '%s\r\n%s\r\n' "$ROOT/BBS" "$1" > "$ROOT/RWORK/ROTAVIA.MAS"; }
clear_screens() { rm -f "$DISPLAY/R"*; }
master 0
(cd "$ROOT/RWORK" && "$ROTAVIA" > "$ROOT/rotavia0.console")
none=$(counts : "$ROOT/RWORK" "$ROTAVIA")
floor_none=$(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -s -c "$ROOT/rotavia0.console")
rules_none=$(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -r -s -c "$ROOT/rotavia0.console")
master "$UNITS"
(cd "$ROOT/RWORK" && "$ROTAVIA" > "$ROOT/rotavia.console")
first=$(counts clear_screens "$ROOT/RWORK" "$ROTAVIA")
later=$(counts : "$ROOT/RWORK" "$ROTAVIA")
floor_first=$(counts clear_screens "$ROOT/RWORK" "$ROTAVIA_FLOOR" -f -s -c "$ROOT/rotavia.console")
floor_later=$(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -s -c "$ROOT/rotavia.console")
rules_first=$(counts clear_screens "$ROOT/RWORK" "$ROTAVIA_FLOOR" -r -s -c "$ROOT/rotavia.console")
rules_later=$(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -r -s -c "$ROOT/rotavia.console")
echo "rotavia, $UNITS destinations of three 4 KiB flavours:"
show "per destination, first run:" $first $none $floor_first $floor_none $rules_first $rules_none
show "per destination, later run:" $later $none $floor_later $floor_none $rules_later $rules_none

# halloma: the caller 17 of C:\HALLOMA, welcomed into new screens.
HDISPLAY=$ROOT/HALLOMA/DISPLAY
mkdir -p "$HDISPLAY" "$ROOT/HALLOMA/NODE1" "$ROOT/HWORK"
printf 'C:\\HALLOMA\r\nC:\\HALLOMA\\NODE1\r\nF\r\n' > "$ROOT/HWORK/HALLOMA.CFG"
printf '17\r\nJOHN DOE\r\n' > "$ROOT/HALLOMA/NODE1/KESTRO.SYS"
settle_tree
(cd "$ROOT/HWORK" && "$HALLOMA" > "$ROOT/halloma.console")
build_halloma_floors "$HDISPLAY/17" "$ROOT/halloma.console" "$ROOT"
UNITS=1
STATIC=${HALLOMA_FLOOR_STATIC:-$HALLOMA_FLOOR}
new_screens() { rm -f "$HDISPLAY/17."*; }
new=$(counts new_screens "$ROOT/HWORK" "$HALLOMA")
floor_new=$(counts new_screens "$ROOT/HWORK" "$STATIC")
rules_new=$(counts new_screens "$ROOT/HWORK" "$STATIC" -r)
existing=$(counts : "$ROOT/HWORK" "$HALLOMA")
floor_existing=$(counts : "$ROOT/HWORK" "$STATIC")
rules_existing=$(counts : "$ROOT/HWORK" "$STATIC" -r)
start=$(counts : "$ROOT/HWORK" "$HALLOMA" --version)
if [ -n "$HALLOMA_FLOOR_STATIC" ]; then
    echo "halloma, one run (the floors linked statically, as halloma is):"
else
    echo "halloma, one run (no static C library here: halloma and the floors shared):"
fi
show "a run, new screens:" $new 0 0 $floor_new 0 0 $rules_new 0 0
show "a run, existing screens:" $existing 0 0 $floor_existing 0 0 $rules_existing 0 0
show "start-up (--version):" $start 0 0 0 0 0 0 0 0 0 0
show "the shared floor's run, new screens:" $(counts new_screens "$ROOT/HWORK" "$HALLOMA_FLOOR") \
    0 0 0 0 0 0 0 0 0 0
