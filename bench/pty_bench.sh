#!/bin/sh
# wishly against cat with the output on a terminal.
#
#   sh bench/pty_bench.sh BUILD_DIR [RECORDS] [PAIRS]
#
# Builds a host tree with a user file of RECORDS (default 100000; 1000000
# for the large case) records, five of them born today, and runs `wishly`
# and `cat USERS.DAT` each on a fresh pseudo-terminal of 80x25 in a UTF-8
# locale, pair by pair after a warm-up, through bench/ptyrun, which reads
# the terminal as fast as it can and throws the bytes away. Prints the
# median of each, the bytes each sent to the terminal, and the median of
# the per-pair ratios wishly / cat (target: at most 1.5).
#
# For reference it also times cat of the very bytes wishly sends (its
# output once taken to a file with colours forced), on the same kind of
# terminal: what the same output costs in a few large writes.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: pty_bench.sh BUILD_DIR [RECORDS] [PAIRS]}
RECORDS=${2:-100000}
PAIRS=${3:-11}
bench_tools "$BUILD" wishly mkhost
bench_root pty-bench
# The sysop's terminal is a UTF-8 one: every byte of the console goes out
# as its glyph.
LC_ALL=C.UTF-8
export LC_ALL
wishly_host "$RECORDS"

cd "$ROOT/WORK"
run_wishly() { pty_ns "$WISHLY"; }
run_cat() { pty_ns cat "$USERS"; }
run_same() { pty_ns cat "$ROOT/wishly.out"; }
(CLICOLOR_FORCE=1 "$WISHLY" > "$ROOT/wishly.out")

# Warm-up: the file into the page cache, the programs into memory.
clear_cards; run_wishly > /dev/null; run_cat > /dev/null; run_same > /dev/null
clear_cards; run_wishly > /dev/null; run_cat > /dev/null; run_same > /dev/null

start_pairs "$ROOT/wishly" "$ROOT/cat"
: > "$ROOT/same.ns"; : > "$ROOT/same.ratio"
i=0
while [ $i -lt "$PAIRS" ]; do
    clear_cards
    set -- $(run_wishly) $(run_cat) $(run_same)
    add_pair "$ROOT/wishly" "$ROOT/cat" "$1" "$3"
    echo "$5" >> "$ROOT/same.ns"
    ratio "$1" "$5" >> "$ROOT/same.ratio"
    WISHLY_BYTES=$2 CAT_BYTES=$4 SAME_BYTES=$6
    i=$((i + 1))
done
CARDS=$(ls "$ROOT/BBS/DISPLAY" | wc -l)

echo "pty benchmark: $RECORDS records ($(($(wc -c < "$USERS") / 1048576)) MiB), $PAIRS pairs," \
    "output on a pseudo-terminal ($LC_ALL), $(fs_type "$ROOT") file system"
echo "  $((CARDS / 3)) cards per run; wishly sends $WISHLY_BYTES bytes, cat $CAT_BYTES bytes"
report_pairs "$ROOT/wishly" "$ROOT/cat" wishly cat 1.5
echo "  for reference, cat of wishly's own $SAME_BYTES bytes:"
printf '    %-28s %s\n' "cat median:" "$(ms "$(median "$ROOT/same.ns")")"
printf '    %-28s %s  (no target)\n' "median ratio wishly/cat:" "$(median "$ROOT/same.ratio")"
