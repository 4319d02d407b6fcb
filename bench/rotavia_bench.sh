#!/bin/sh
# rotavia against its floor and against cp: destinations whose sources have
# all three flavours, replaced in one run.
#
#   sh bench/rotavia_bench.sh BUILD_DIR [SETS] [PAIRS]
#
# SETS (default "10000:4096 1000:65536") are DESTINATIONS:BYTES: that many
# destinations, each source screen of that many bytes (4 KiB is the common
# size of a screen). For each set the sides, timed pair by pair after a
# warm-up, are
#
#   rotavia  the program
#   floor    bench/rotavia_floor: the same reads of ROTAVIA.MAS and of each
#            k.CFG, and for each screen the source opened, a temporary file
#            (one without a name for a new screen, as rotavia makes), one
#            copy_file_range and the rename (or the link of the new file),
#            each destination's copies flushed before they go in place and
#            DISPLAY at the end as rotavia flushes them (-s), with rotavia's
#            console bytes, and nothing else
#   rules    bench/rotavia_floor -r: the same work keeping the README's
#            rules in the fewest calls (regular files, no link followed,
#            names regardless of case, the lock of DISPLAY, owner and mode
#            kept, screens whole or absent)
#   cp       one cp of the same 3 * DESTINATIONS source files into one
#            directory
#
# in two cases:
#
#   first run   DISPLAY and cp's directory are made anew before each run,
#               so every file is created (targets: rotavia / cp and
#               rotavia / floor at most 1.5)
#   later runs  the screens of the run before are there, so every file is
#               replaced (the sysop's everyday case; targets: rotavia / cp
#               and rotavia / floor at most 1.3)
#
# The order of the sides turns round from one pair to the next. Prints the
# median of each side and of the per-pair ratios with their range (target
# against the rule-keeping floor: at most 1.15), and the peak resident size
# of rotavia and of the floors. Every timed run starts
# after a sync, so that no side pays for writing back what another left.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: rotavia_bench.sh BUILD_DIR [SETS] [PAIRS]}
SETS=${2:-10000:4096 1000:65536}
PAIRS=${3:-7}
bench_tools "$BUILD" rotavia
build_floor "$BUILD" rotavia_floor
bench_root rotavia-bench
head -c 65536 /dev/urandom > "$ROOT/seed"

# The sources of $1 destinations of $2 bytes: one pool of distinct files,
# and per destination a source directory whose screen 1 is a hard link to
# a file of the pool, so that rotavia and cp read the very same files (a
# symbolic link would add the checks of where it leads); the destination
# files k.CFG and ROTAVIA.MAS in WORK.
make_tree() {
    rm -rf "$ROOT/POOL" "$ROOT/SRC" "$ROOT/BBS" "$ROOT/WORK" "$ROOT/CPOUT"
    mkdir -p "$ROOT/POOL" "$ROOT/SRC" "$ROOT/BBS/DISPLAY" "$ROOT/WORK" "$ROOT/CPOUT"
    perl -e '
        my ($root, $count, $size) = @ARGV;
        open(my $s, "<", "$root/seed") or die "seed: $!";
        binmode $s;
        read($s, my $seed, 65536);
        for my $k (1 .. $count) {
            mkdir "$root/SRC/S$k" or die "$!";
            for my $ext ("BBS", "ANS", "RIP") {
                open(my $f, ">", "$root/POOL/$k.$ext") or die "$!";
                binmode $f;
                print $f substr(sprintf("%08d%s", $k, $ext) . $seed, 0, $size);
                close $f;
                link("$root/POOL/$k.$ext", "$root/SRC/S$k/1.$ext") or die "$!";
            }
            open(my $c, ">", "$root/WORK/$k.CFG") or die "$!";
            print $c "$k\r\n$root/SRC/S$k\r\n1\r\n";
            close $c;
        }' "$ROOT" "$1" "$2"
    printf '%s\r\n%s\r\n' "$ROOT/BBS" "$1" > "$ROOT/WORK/ROTAVIA.MAS"
}

run_rotavia() { sync; (cd "$ROOT/WORK" && time_peak "$ROTAVIA"); }
run_floor() { sync; (cd "$ROOT/WORK" && time_peak "$ROTAVIA_FLOOR" $FLOOR_FIRST -s -c "$ROOT/console"); }
run_rules() { sync; (cd "$ROOT/WORK" && time_peak "$ROTAVIA_FLOOR" -r -s -c "$ROOT/console"); }
run_cp() { sync; (cd "$ROOT/POOL" && time_peak cp -- * "$ROOT/CPOUT/"); }
fresh_display() { rm -rf "$ROOT/BBS/DISPLAY"; mkdir "$ROOT/BBS/DISPLAY"; }
first_rotavia() { fresh_display; run_rotavia; }
first_floor() { fresh_display; run_floor; }
first_rules() { fresh_display; run_rules; }
first_cp() { rm -rf "$ROOT/CPOUT"; mkdir "$ROOT/CPOUT"; run_cp; }

# Times PAIRS pairs of case $1, whose sides are the functions $2, $3, $4
# and $5, after a pass of each; prints the medians against the targets $6
# (of cp) and $7 (of the floor).
time_case() {
    case_name=$1 rotavia_side=$2 floor_side=$3 rules_side=$4 cp_side=$5 cp_target=$6 floor_target=$7
    run_sides 1 $rotavia_side $floor_side $rules_side $cp_side > /dev/null
    start_pairs "$ROOT/$case_name-rotavia" "$ROOT/$case_name-floor"
    start_pairs "$ROOT/$case_name-rotavia" "$ROOT/$case_name-rules"
    start_pairs "$ROOT/$case_name-rotavia" "$ROOT/$case_name-cp"
    : > "$ROOT/rotavia.kib"; : > "$ROOT/floor.kib"; : > "$ROOT/rules.kib"
    i=1
    while [ $i -le "$PAIRS" ]; do
        set -- $(run_sides $i $rotavia_side $floor_side $rules_side $cp_side)
        add_pair "$ROOT/$case_name-rotavia" "$ROOT/$case_name-floor" "$1" "$3"
        add_pair "$ROOT/$case_name-rotavia" "$ROOT/$case_name-rules" "$1" "$5"
        echo "$7" >> "$ROOT/$case_name-cp.ns"
        ratio "$1" "$7" >> "$ROOT/$case_name-rotavia-$case_name-cp.ratio"
        echo "$2" >> "$ROOT/rotavia.kib"; echo "$4" >> "$ROOT/floor.kib"; echo "$6" >> "$ROOT/rules.kib"
        show_pair $i "$case_name rotavia" "$1" floor "$3"
        show_pair $i "$case_name rotavia" "$1" "rule-keeping floor" "$5"
        i=$((i + 1))
    done
    report_pairs "$ROOT/$case_name-rotavia" "$ROOT/$case_name-floor" rotavia floor "$floor_target"
    report_ratio "$ROOT/$case_name-rotavia" "$ROOT/$case_name-rules" rotavia "rule-keeping floor" 1.15
    printf '    %-28s %s\n' "cp median:" "$(ms "$(median "$ROOT/$case_name-cp.ns")")"
    printf '    %-28s %s  (target: at most %s)\n' "median ratio rotavia/cp:" \
        "$(median_range "$ROOT/$case_name-rotavia-$case_name-cp.ratio")" "$cp_target"
    printf '    %-28s rotavia %s KiB, floor %s KiB, rule-keeping floor %s KiB  (target: at most 4096 KiB)\n' \
        "peak resident size:" "$(largest "$ROOT/rotavia.kib")" "$(largest "$ROOT/floor.kib")" \
        "$(largest "$ROOT/rules.kib")"
}

for set in $SETS; do
    DESTINATIONS=${set%%:*} SIZE=${set#*:}
    make_tree "$DESTINATIONS" "$SIZE"
    settle_tree

    # The warm-up, which also checks that rotavia writes what is measured
    # and that the floor leaves the same screens; the floor takes rotavia's
    # console output from it.
    (cd "$ROOT/WORK" && "$PTYRUN" -o "$ROOT/console" "$ROTAVIA" > /dev/null)
    [ "$(ls "$ROOT/BBS/DISPLAY" | grep -vcx kestro-doors.lock)" -eq $((3 * DESTINATIONS)) ] || {
        echo "rotavia did not write all $((3 * DESTINATIONS)) screens" >&2
        exit 1
    }
    cmp -s "$ROOT/POOL/$DESTINATIONS.RIP" "$ROOT/BBS/DISPLAY/$DESTINATIONS.RIP" || {
        echo "rotavia's copy differs from its source" >&2
        exit 1
    }
    mv "$ROOT/BBS/DISPLAY" "$ROOT/ROTAVIA_SCREENS"
    mkdir "$ROOT/BBS/DISPLAY"
    (cd "$ROOT/WORK" && "$ROTAVIA_FLOOR" -f > /dev/null && "$ROTAVIA_FLOOR" > /dev/null)
    diff -r -x kestro-doors.lock "$ROOT/BBS/DISPLAY" "$ROOT/ROTAVIA_SCREENS" > /dev/null || {
        echo "rotavia_floor does not leave the screens rotavia leaves" >&2
        exit 1
    }
    rm -rf "$ROOT/BBS/DISPLAY"
    mkdir "$ROOT/BBS/DISPLAY"
    (cd "$ROOT/WORK" && "$ROTAVIA_FLOOR" -r > /dev/null && "$ROTAVIA_FLOOR" -r > /dev/null)
    diff -r -x kestro-doors.lock "$ROOT/BBS/DISPLAY" "$ROOT/ROTAVIA_SCREENS" > /dev/null || {
        echo "rotavia_floor -r does not leave the screens rotavia leaves" >&2
        exit 1
    }
    rm -rf "$ROOT/ROTAVIA_SCREENS"

    echo "rotavia benchmark: $DESTINATIONS destinations, 3 flavours of $SIZE bytes," \
        "$PAIRS pairs, $(fs_type "$ROOT") file system"
    echo "  first run, into an empty DISPLAY (made anew before each run):"
    FLOOR_FIRST=-f
    time_case first first_rotavia first_floor first_rules first_cp 1.5 1.5
    echo "  later runs, over the screens of the run before:"
    FLOOR_FIRST=
    time_case later run_rotavia run_floor run_rules run_cp 1.3 1.3
done
