#!/bin/sh
# wishly writing new cards against appending them to screens that exist,
# in a large DISPLAY directory.
#
#   sh bench/cards_bench.sh BUILD_DIR [CARDS] [OTHERS] [PAIRS]
#
# A host whose user file holds CARDS (default 1000) users, all born today,
# and whose DISPLAY directory already holds OTHERS (default 50000) other
# screens (100001.BBS, 100001.ANS, ... and a few named ones, none of them
# a card's name). wishly, with no template (the built-in card), runs there
# pair by pair after a warm-up:
#
#   new       the 3 * CARDS screens n.BBS, n.ANS, n.RIP are missing, so
#             every card creates its files (they are removed before each run)
#   existing  the screens exist with a small fixed content (put back before
#             each run, so they do not grow), so every card is appended
#
# and prints the median of each and of the ratios new / existing (target:
# at most 1.5). In the same pairs, for how the time grows:
#
#   double    2 * CARDS new cards, DISPLAY of OTHERS files: double / new
#   wide      CARDS new cards, DISPLAY of 2 * OTHERS files: wide / new
#
# each with a target of at most 2. Every timed run starts after a sync, so
# that none pays for writing back what the one before left. At the default sizes a slow build takes
# minutes per pair: give smaller sizes and fewer pairs for a quick look,
# e.g. `cards_bench.sh build 300 20000 3`.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: cards_bench.sh BUILD_DIR [CARDS] [OTHERS] [PAIRS]}
CARDS=${2:-1000}
OTHERS=${3:-50000}
PAIRS=${4:-7}
bench_tools "$BUILD" wishly mkhost
bench_root cards-bench

# The names of the cards of users 1 to $1, one a line.
card_names() {
    awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%d.BBS\n%d.ANS\n%d.RIP\n", i, i, i }'
}

# $1 empty files in directory $2 whose names no card takes: screen sets
# from 100001 up and a few named screens.
other_screens() {
    (cd "$2" && awk -v n="$1" 'BEGIN {
        split("LOGON.BBS LOGON.ANS LOGON.RIP NEWUSER.BBS menu.bbs Bulletin.Ans", named, " ")
        for (i = 1; i <= 6 && i <= n; i++) print named[i]
        split("BBS ANS RIP", ext, " ")
        for (i = 0; i < n - 6; i++) printf "%d.%s\n", 100001 + int(i / 3), ext[i % 3 + 1]
    }' | xargs touch)
}

# Host C:\$1 with $2 users born today and $3 other screens, run from
# C:\$1\WORK with the built-in card.
make_host() {
    mkdir -p "$ROOT/$1/MWORK" "$ROOT/$1/DISPLAY" "$ROOT/$1/WORK"
    printf 'C:\\%s\r\nF\r\n' "$1" > "$ROOT/$1/WORK/WISHLY.CFG"
    "$MKHOST" users "$ROOT/$1/MWORK/USERS.DAT" --count "$2" --match-every 1
    other_screens "$3" "$ROOT/$1/DISPLAY"
    card_names "$2" > "$ROOT/$1/CARDS"
}
make_host ONE "$CARDS" "$OTHERS"
make_host DOUBLE $((2 * CARDS)) "$OTHERS"
make_host WIDE "$CARDS" $((2 * OTHERS))

# The small fixed screens the existing side starts from.
mkdir "$ROOT/SEED"
while read -r name; do
    printf '@CLS@Screen %s of the host.\r\n' "$name" > "$ROOT/SEED/$name"
done < "$ROOT/ONE/CARDS"

remove_cards() { (cd "$ROOT/$1/DISPLAY" && xargs rm -f < "$ROOT/$1/CARDS"); }
reset_cards() { cp "$ROOT/SEED/"* "$ROOT/ONE/DISPLAY/"; }
run_wishly() { sync; (cd "$ROOT/$1/WORK" && time_ns "$WISHLY"); }

run_new() { remove_cards ONE; run_wishly ONE; }
run_existing() { reset_cards; run_wishly ONE; }
run_double() { remove_cards DOUBLE; run_wishly DOUBLE; }
run_wide() { remove_cards WIDE; run_wishly WIDE; }

screens() { ls "$ROOT/$1/DISPLAY" | wc -l; }
size_of() { wc -c < "$ROOT/ONE/DISPLAY/$1"; }

# Warm-up, with a check that the run writes what is measured: every new
# card creates its three screens, and on the existing side the card goes
# after the screen's content.
run_new > /dev/null
[ "$(screens ONE)" -eq $((OTHERS + 3 * CARDS)) ] || {
    echo "cards_bench: wishly did not create all $((3 * CARDS)) screens" >&2
    exit 1
}
CARD_BYTES=$(size_of "$CARDS.RIP")
run_existing > /dev/null
[ "$(size_of "$CARDS.RIP")" -eq $(($(wc -c < "$ROOT/SEED/$CARDS.RIP") + CARD_BYTES)) ] || {
    echo "cards_bench: wishly did not append its card to the existing screens" >&2
    exit 1
}
run_double > /dev/null
run_wide > /dev/null
[ "$(screens DOUBLE)" -eq $((OTHERS + 6 * CARDS)) ] && [ "$(screens WIDE)" -eq $((2 * OTHERS + 3 * CARDS)) ] || {
    echo "cards_bench: wishly did not create all the screens of the growth runs" >&2
    exit 1
}

echo "cards benchmark: $CARDS cards into a DISPLAY of $OTHERS other screens, $PAIRS pairs," \
    "$(fs_type "$ROOT") file system"
start_pairs "$ROOT/new" "$ROOT/existing"
start_pairs "$ROOT/double" "$ROOT/new-by-double"
start_pairs "$ROOT/wide" "$ROOT/new-by-wide"
i=0
while [ $i -lt "$PAIRS" ]; do
    n=$(run_new); e=$(run_existing); d=$(run_double); w=$(run_wide)
    add_pair "$ROOT/new" "$ROOT/existing" "$n" "$e"
    add_pair "$ROOT/double" "$ROOT/new-by-double" "$d" "$n"
    add_pair "$ROOT/wide" "$ROOT/new-by-wide" "$w" "$n"
    show_pair $((i + 1)) new "$n" existing "$e"
    show_pair $((i + 1)) double "$d" new "$n"
    show_pair $((i + 1)) wide "$w" new "$n"
    i=$((i + 1))
done

echo "  new screens against existing ones:"
report_pairs "$ROOT/new" "$ROOT/existing" new existing 1.5
echo "  growth: $((2 * CARDS)) new cards against $CARDS:"
report_pairs "$ROOT/double" "$ROOT/new-by-double" double new 2
echo "  growth: a DISPLAY of $((2 * OTHERS)) other screens against $OTHERS:"
report_pairs "$ROOT/wide" "$ROOT/new-by-wide" wide new 2
