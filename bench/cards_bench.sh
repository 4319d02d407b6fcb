#!/bin/sh
# wishly writing new cards against appending them to screens that exist,
# in a large DISPLAY directory, each against its floor.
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
#             (target: at most 2)
#   wide      CARDS new cards, DISPLAY of 4 * OTHERS files: wide / new
#             (target: at most 1.3)
#
# and the floor of new, existing and wide (bench/wishly_floor: the same
# reads of the user file, the same appends of the card's bytes to the same
# screens, the same console bytes, and nothing else): wishly / floor
# (targets: at most 1.5 new, 1.3 existing), and the rule-keeping floor of
# the same three (bench/wishly_floor -r: the same work keeping the README's
# rules in the fewest calls): wishly / rule-keeping floor (target: at most
# 1.15). The order of the sides turns
# round from one pair to the next. The peak resident sizes of wishly and
# of the floor with OTHERS and with 4 * OTHERS other files close the
# report. Every timed run starts after a sync, so that none pays for
# writing back what the one before left. At the default sizes a slow build
# takes minutes per pair: give smaller sizes and fewer pairs for a quick
# look, e.g. `cards_bench.sh build 300 20000 3`.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: cards_bench.sh BUILD_DIR [CARDS] [OTHERS] [PAIRS]}
CARDS=${2:-1000}
OTHERS=${3:-50000}
PAIRS=${4:-7}
bench_tools "$BUILD" wishly mkhost
build_floor "$BUILD" wishly_floor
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
make_host WIDE "$CARDS" $((4 * OTHERS))
settle_tree

# The small fixed screens the existing side starts from.
mkdir "$ROOT/SEED"
while read -r name; do
    printf '@CLS@Screen %s of the host.\r\n' "$name" > "$ROOT/SEED/$name"
done < "$ROOT/ONE/CARDS"

remove_cards() { (cd "$ROOT/$1/DISPLAY" && xargs rm -f < "$ROOT/$1/CARDS"); }
reset_cards() { cp "$ROOT/SEED/"* "$ROOT/ONE/DISPLAY/"; }
run_wishly() { sync; (cd "$ROOT/$1/WORK" && time_peak "$WISHLY"); }
run_floor() {
    sync
    (cd "$ROOT/$1/WORK" && time_peak "$WISHLY_FLOOR" $FLOOR_RULES "$ROOT/$1/MWORK/USERS.DAT" \
        "$ROOT/CARD" "$ROOT/$1/DISPLAY" -c "$ROOT/$1/console")
}
FLOOR_RULES=

run_new() { remove_cards ONE; run_wishly ONE; }
run_existing() { reset_cards; run_wishly ONE; }
run_double() { remove_cards DOUBLE; run_wishly DOUBLE; }
run_wide() { remove_cards WIDE; run_wishly WIDE; }
floor_new() { remove_cards ONE; run_floor ONE; }
floor_existing() { reset_cards; run_floor ONE; }
floor_wide() { remove_cards WIDE; run_floor WIDE; }
rules_new() { FLOOR_RULES=-r; floor_new; FLOOR_RULES=; }
rules_existing() { FLOOR_RULES=-r; floor_existing; FLOOR_RULES=; }
rules_wide() { FLOOR_RULES=-r; floor_wide; FLOOR_RULES=; }

screens() { ls "$ROOT/$1/DISPLAY" | grep -vcx kestro-doors.lock; }
size_of() { wc -c < "$ROOT/ONE/DISPLAY/$1"; }

# Warm-up, with a check that the run writes what is measured: every new
# card creates its three screens, and on the existing side the card goes
# after the screen's content. The floor takes wishly's card and console
# output from these runs, and must leave the same screens.
run_new > /dev/null
[ "$(screens ONE)" -eq $((OTHERS + 3 * CARDS)) ] || {
    echo "cards_bench: wishly did not create all $((3 * CARDS)) screens" >&2
    exit 1
}
for ext in BBS ANS RIP; do cp "$ROOT/ONE/DISPLAY/1.$ext" "$ROOT/CARD.$ext"; done
CARD_BYTES=$(size_of "$CARDS.RIP")
run_existing > /dev/null
[ "$(size_of "$CARDS.RIP")" -eq $(($(wc -c < "$ROOT/SEED/$CARDS.RIP") + CARD_BYTES)) ] || {
    echo "cards_bench: wishly did not append its card to the existing screens" >&2
    exit 1
}
mkdir "$ROOT/APPENDED"
(cd "$ROOT/ONE/DISPLAY" && xargs cp -t "$ROOT/APPENDED" < "$ROOT/ONE/CARDS")
run_double > /dev/null
run_wide > /dev/null
[ "$(screens DOUBLE)" -eq $((OTHERS + 6 * CARDS)) ] && [ "$(screens WIDE)" -eq $((4 * OTHERS + 3 * CARDS)) ] || {
    echo "cards_bench: wishly did not create all the screens of the growth runs" >&2
    exit 1
}
for host in ONE WIDE; do
    remove_cards $host
    (cd "$ROOT/$host/WORK" && "$PTYRUN" -o "$ROOT/$host/console" "$WISHLY" > /dev/null)
done
for floor in floor rules; do
    ${floor}_existing > /dev/null
    while read -r name; do
        cmp -s "$ROOT/ONE/DISPLAY/$name" "$ROOT/APPENDED/$name" || {
            echo "cards_bench: the $floor floor did not append what wishly appends" >&2
            exit 1
        }
    done < "$ROOT/ONE/CARDS"
    ${floor}_new > /dev/null
    ${floor}_wide > /dev/null
    [ "$(screens ONE)" -eq $((OTHERS + 3 * CARDS)) ] && [ "$(screens WIDE)" -eq $((4 * OTHERS + 3 * CARDS)) ] || {
        echo "cards_bench: the $floor floor did not create all the screens" >&2
        exit 1
    }
done

echo "cards benchmark: $CARDS cards into a DISPLAY of $OTHERS other screens, $PAIRS pairs," \
    "$(fs_type "$ROOT") file system"
start_pairs "$ROOT/new" "$ROOT/existing"
start_pairs "$ROOT/double" "$ROOT/new-by-double"
start_pairs "$ROOT/wide" "$ROOT/new-by-wide"
start_pairs "$ROOT/new" "$ROOT/floor-new"
start_pairs "$ROOT/existing" "$ROOT/floor-existing"
start_pairs "$ROOT/wide" "$ROOT/floor-wide"
start_pairs "$ROOT/new" "$ROOT/rules-new"
start_pairs "$ROOT/existing" "$ROOT/rules-existing"
start_pairs "$ROOT/wide" "$ROOT/rules-wide"
for side in new floor-new rules-new wide floor-wide rules-wide; do : > "$ROOT/$side.kib"; done
i=1
while [ $i -le "$PAIRS" ]; do
    set -- $(run_sides $i run_new floor_new rules_new run_existing floor_existing rules_existing \
        run_double run_wide floor_wide rules_wide)
    n=$1 n_kib=$2 fn=$3 fn_kib=$4 rn=$5 rn_kib=$6 e=$7 fe=$9
    shift 10
    re=$1 d=$3 w=$5 w_kib=$6 fw=$7 fw_kib=$8 rw=$9
    shift 9
    rw_kib=$1
    add_pair "$ROOT/new" "$ROOT/rules-new" "$n" "$rn"
    add_pair "$ROOT/existing" "$ROOT/rules-existing" "$e" "$re"
    add_pair "$ROOT/wide" "$ROOT/rules-wide" "$w" "$rw"
    echo "$rn_kib" >> "$ROOT/rules-new.kib"; echo "$rw_kib" >> "$ROOT/rules-wide.kib"
    add_pair "$ROOT/new" "$ROOT/existing" "$n" "$e"
    add_pair "$ROOT/double" "$ROOT/new-by-double" "$d" "$n"
    add_pair "$ROOT/wide" "$ROOT/new-by-wide" "$w" "$n"
    add_pair "$ROOT/new" "$ROOT/floor-new" "$n" "$fn"
    add_pair "$ROOT/existing" "$ROOT/floor-existing" "$e" "$fe"
    add_pair "$ROOT/wide" "$ROOT/floor-wide" "$w" "$fw"
    echo "$n_kib" >> "$ROOT/new.kib"; echo "$fn_kib" >> "$ROOT/floor-new.kib"
    echo "$w_kib" >> "$ROOT/wide.kib"; echo "$fw_kib" >> "$ROOT/floor-wide.kib"
    show_pair $i new "$n" existing "$e"
    show_pair $i double "$d" new "$n"
    show_pair $i wide "$w" new "$n"
    show_pair $i new "$n" "new floor" "$fn"
    show_pair $i existing "$e" "existing floor" "$fe"
    show_pair $i new "$n" "new rule-keeping floor" "$rn"
    show_pair $i existing "$e" "existing rule-keeping floor" "$re"
    i=$((i + 1))
done

echo "  new screens against existing ones:"
report_pairs "$ROOT/new" "$ROOT/existing" new existing 1.5
echo "  growth: $((2 * CARDS)) new cards against $CARDS:"
report_pairs "$ROOT/double" "$ROOT/new-by-double" double new 2
echo "  growth: a DISPLAY of $((4 * OTHERS)) other screens against $OTHERS:"
report_pairs "$ROOT/wide" "$ROOT/new-by-wide" wide new 1.3
echo "  new screens, against the floor:"
report_pairs "$ROOT/new" "$ROOT/floor-new" wishly floor 1.5
report_ratio "$ROOT/new" "$ROOT/rules-new" wishly "rule-keeping floor" 1.15
echo "  existing screens, against the floor:"
report_pairs "$ROOT/existing" "$ROOT/floor-existing" wishly floor 1.3
report_ratio "$ROOT/existing" "$ROOT/rules-existing" wishly "rule-keeping floor" 1.15
echo "  new screens in a DISPLAY of $((4 * OTHERS)) other screens, against the floor:"
report_pairs "$ROOT/wide" "$ROOT/floor-wide" wishly floor 1.5
report_ratio "$ROOT/wide" "$ROOT/rules-wide" wishly "rule-keeping floor" 1.15
echo "  peak resident size (target: at most 4096 KiB):"
printf '    %-28s wishly %s KiB, floor %s KiB, rule-keeping floor %s KiB\n' "$OTHERS other screens:" \
    "$(largest "$ROOT/new.kib")" "$(largest "$ROOT/floor-new.kib")" "$(largest "$ROOT/rules-new.kib")"
printf '    %-28s wishly %s KiB, floor %s KiB, rule-keeping floor %s KiB\n' "$((4 * OTHERS)) other screens:" \
    "$(largest "$ROOT/wide.kib")" "$(largest "$ROOT/floor-wide.kib")" "$(largest "$ROOT/rules-wide.kib")"
