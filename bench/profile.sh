#!/bin/sh
# Where the programs' time goes, counted per unit of their work against
# their floors: system calls (strace -c) and, where valgrind is installed,
# instructions (callgrind). Counts, not times, so it is not one of the
# benchmarks that `make bench` runs.
#
#   sh bench/profile.sh BUILD_DIR [UNITS]
#
# On small hosts under $TMPDIR (or /tmp), each unit counted as the run with
# UNITS (default 100) units less the same run without them, divided by UNITS:
#
#   wishly   per card, UNITS users born today, into a DISPLAY of 5,000 other
#            files, the screens new and then existing (less a run over as
#            many users born on other days)
#   rotavia  per destination of three 4 KiB flavours, a first run and a
#            later one (less a run of no destination)
#   halloma  per run, the whole of one run into new screens, and the
#            start-up alone (`halloma --version` against `true`)
#
# each beside its floor of bench/ doing the same.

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
# per unit, for the program; then the same for the floor ($6...$9).
show() {
    awk -v what="$1" -v units="$UNITS" -v c="$2" -v i="$3" -v c0="$4" -v i0="$5" \
        -v fc="$6" -v fi="$7" -v fc0="$8" -v fi0="$9" 'BEGIN {
        printf "  %-34s calls %6.1f  floor %6.1f", what, (c - c0) / units, (fc - fc0) / units
        if (i > 0) printf "   instructions %9.0f  floor %7.0f", (i - i0) / units, (fi - fi0) / units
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
(cd "$ROOT/WORK" && "$WISHLY" > "$ROOT/console")
for ext in BBS ANS RIP; do cp "$DISPLAY/1.$ext" "$ROOT/CARD.$ext"; done
floor() { echo "$WISHLY_FLOOR" "$USERS" "$ROOT/CARD" "$DISPLAY" -c "$ROOT/console"; }
set -- $(counts clear_cards "$ROOT/WORK" "$WISHLY") $(counts clear_cards "$ROOT/WORK" $(floor))
existing=$(counts : "$ROOT/WORK" "$WISHLY")
floor_existing=$(counts : "$ROOT/WORK" $(floor))
"$MKHOST" users "$USERS" --count "$UNITS"
set -- "$@" $(counts : "$ROOT/WORK" "$WISHLY") $(counts : "$ROOT/WORK" $(floor))
echo "wishly, $UNITS cards into a DISPLAY of 5000 other files:"
show "per card, new screens:" $1 $2 $5 $6 $3 $4 $7 $8
show "per card, existing screens:" $existing $5 $6 $floor_existing $7 $8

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
set -- $(counts : "$ROOT/RWORK" "$ROTAVIA") $(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -c "$ROOT/rotavia0.console")
master "$UNITS"
(cd "$ROOT/RWORK" && "$ROTAVIA" > "$ROOT/rotavia.console")
set -- "$@" $(counts clear_screens "$ROOT/RWORK" "$ROTAVIA") $(counts : "$ROOT/RWORK" "$ROTAVIA")
set -- "$@" $(counts clear_screens "$ROOT/RWORK" "$ROTAVIA_FLOOR" -f -c "$ROOT/rotavia.console")
set -- "$@" $(counts : "$ROOT/RWORK" "$ROTAVIA_FLOOR" -c "$ROOT/rotavia.console")
echo "rotavia, $UNITS destinations of three 4 KiB flavours:"
show "per destination, first run:" $5 $6 $1 $2 $9 ${10} $3 $4
show "per destination, later run:" $7 $8 $1 $2 ${11} ${12} $3 $4

# halloma: the caller 17 of C:\HALLOMA, welcomed into new screens.
HDISPLAY=$ROOT/HALLOMA/DISPLAY
mkdir -p "$HDISPLAY" "$ROOT/HALLOMA/NODE1" "$ROOT/HWORK"
printf 'C:\\HALLOMA\r\nC:\\HALLOMA\\NODE1\r\nF\r\n' > "$ROOT/HWORK/HALLOMA.CFG"
printf '17\r\nJOHN DOE\r\n' > "$ROOT/HALLOMA/NODE1/KESTRO.SYS"
(cd "$ROOT/HWORK" && "$HALLOMA" > "$ROOT/halloma.console")
build_halloma_floors "$HDISPLAY/17" "$ROOT/halloma.console" "$ROOT"
UNITS=1
new_screens() { rm -f "$HDISPLAY/17."*; }
set -- $(counts new_screens "$ROOT/HWORK" "$HALLOMA") $(counts new_screens "$ROOT/HWORK" "$HALLOMA_FLOOR")
set -- "$@" $(counts : "$ROOT/HWORK" "$HALLOMA" --version) $(counts : "$ROOT/HWORK" true)
echo "halloma, one run (the floor linked with the shared C library):"
show "a run, new screens:" $1 $2 0 0 $3 $4 0 0
show "start-up (--version; floor: true):" $5 $6 0 0 $7 $8 0 0
if [ -n "$HALLOMA_FLOOR_STATIC" ]; then
    set -- $(counts new_screens "$ROOT/HWORK" "$HALLOMA_FLOOR_STATIC")
    show "the static floor's run:" $1 $2 0 0 $1 $2 0 0
fi
