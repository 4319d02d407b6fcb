#!/bin/sh
# The systemd units as make install puts them under /usr (staged), with
# their programs pointed at the staged ones:
#   - systemd-analyze verify passes without a word, on the units alone and
#     with the drop-ins their generator makes from an environment file;
#   - systemd-analyze security rates each service 2.0 at most, both ways;
#   - the generator leaves out a value it cannot take, and says so;
#   - every system call the programs make on the demo's tree (strace) is
#     one the services' filter lets through.
#   units_test.sh BUILDTREE SOURCE WORK
#       (SYSTEMD_ANALYZE names the program; STRACE, where set, strace)
set -u
tree=$1 src=$2 work=$3
analyze=${SYSTEMD_ANALYZE:-}
case $analyze in
*NOTFOUND | "")
    echo "SKIP: no systemd-analyze (the systemd package) to check the units with"
    exit 77
    ;;
esac
stage=$work/stage
units=$work/units

fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$units"
DESTDIR=$stage cmake --install "$tree" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
for unit in "$stage"/usr/lib/systemd/system/*; do
    sed "s|=/usr/bin/|=$stage/usr/bin/|" "$unit" >"$units/${unit##*/}"
done

# verify, then security of each service; $1 says which set it is.
check_units() {
    said=$(cd "$units" && "$analyze" verify --man=no ./*.service ./*.timer ./*.path 2>&1)
    status=$?
    [ $status -eq 0 ] && [ -z "$said" ] ||
        fail "systemd-analyze verify of the units $1 (status $status): $said"
    for service in wishly rotavia halloma; do
        (cd "$units" && "$analyze" security --offline=true --no-pager "./$service.service") \
            >"$work/security" 2>&1
        score=$(sed -n 's/.*Overall exposure level for [a-z.]*: \([0-9.]*\) .*/\1/p' "$work/security")
        [ -n "$score" ] || { cat "$work/security"; fail "no exposure level for $service.service"; }
        echo "$service.service $1: exposure $score"
        awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' ||
            { cat "$work/security"; fail "$service.service $1 is exposed $score, more than 2.0"; }
    done
}
check_units "as installed"

# The generator, reading an environment file of this test's.
sed "s|^config=.*|config=$work/environment|" \
    "$stage/usr/lib/systemd/system-generators/kestro-doors-generator" >"$work/generator"
cat >"$work/environment" <<'END'
# a sysop's settings
DOS_DRIVE_C=/srv/bbs/c
KESTRO_TREE="/srv/bbs/c /srv/bbs/d"
KESTRO_USER=sysop
KESTRO_GROUP=sysop
KESTRO_DROP_FILE=/srv/bbs/c/BBS/NEWUSER/KESTRO.SYS
END
sh "$work/generator" "$units" 2>"$work/generator.err" || fail "the generator failed"
[ ! -s "$work/generator.err" ] || fail "the generator complained: $(cat "$work/generator.err")"
for service in wishly rotavia halloma; do
    conf=$units/$service.service.d/50-kestro-doors.conf
    grep -qx 'ReadWritePaths=-/srv/bbs/c -/srv/bbs/d' "$conf" && grep -qx 'User=sysop' "$conf" &&
        grep -qx 'Group=sysop' "$conf" && grep -qx 'RequiresMountsFor=/srv/bbs/c /srv/bbs/d' "$conf" ||
        { cat "$conf"; fail "the drop-in of $service.service does not hold the settings"; }
done
grep -qx 'PathChanged=/srv/bbs/c/BBS/NEWUSER/KESTRO.SYS' "$units/halloma.path.d/50-kestro-doors.conf" ||
    fail "the drop-in of halloma.path does not watch KESTRO_DROP_FILE"
check_units "with the generator's drop-ins"

# Values a unit could not take safely are left out, each named.
rm -rf "$units"/*.d
printf '%s\n' 'KESTRO_TREE=srv/relative' 'KESTRO_USER="root; x"' 'KESTRO_DROP_FILE=/srv/%n' \
    >"$work/environment"
sh "$work/generator" "$units" 2>"$work/generator.err" || fail "the generator failed"
[ -z "$(ls -d "$units"/*.d 2>/dev/null)" ] || fail "the generator wrote a drop-in of a bad value"
[ "$(wc -l <"$work/generator.err")" -eq 3 ] ||
    { cat "$work/generator.err"; fail "the generator did not name each bad value"; }

# The filter: @system-service without @privileged and @resources.
[ -n "${STRACE:-}" ] || { echo "no strace: the programs' system calls are not checked"; exit 0; }
expand() {
    "$analyze" syscall-filter --no-pager "$1" | sed -n 's/^    \([@a-z0-9_-]*\)$/\1/p' |
        while read -r name; do
            case $name in
            @*) expand "$name" ;;
            *) echo "$name" ;;
            esac
        done
}
expand @system-service | sort -u >"$work/allowed-all"
{ expand @privileged; expand @resources; } | sort -u >"$work/denied"
comm -23 "$work/allowed-all" "$work/denied" >"$work/allowed"
sh "$src/demo/tree.sh" "$work/demo" "$tree/bin/mkhost" || fail "no demo tree"
: >"$work/calls"
for run in "wishly -q" "wishly -q --catch-up" "halloma -q --once" "rotavia -q" "rotavia -q -n" \
    "showscreen --no-pause $work/demo/c/BBS/DISPLAY/LOGON.BBS"; do
    (cd "$work/demo/run" && DOS_DRIVE_C=$work/demo/c "$STRACE" -f -qq -o "$work/trace" \
        $tree/bin/$run >/dev/null 2>&1)
    sed -n 's/^\([0-9]* \)\{0,1\}\([a-z0-9_]*\)(.*/\2/p' "$work/trace" >>"$work/calls"
done
sort -u "$work/calls" | comm -23 - "$work/allowed" >"$work/refused"
[ ! -s "$work/refused" ] || fail "the programs make system calls the units' filter refuses: $(cat "$work/refused")"
exit 0
