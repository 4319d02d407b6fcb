#!/bin/sh
# The systemd units of the examples pass systemd-analyze verify without a
# word, with their programs pointed at those of a build tree.
#   units_test.sh EXAMPLES BINDIR WORK     (SYSTEMD_ANALYZE names the program)
set -u
examples=$1 bin=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
for unit in "$examples"/*.service "$examples"/*.timer "$examples"/*.path; do
    sed "s|/usr/local/bin/|$bin/|" "$unit" >"$work/${unit##*/}"
done
cd "$work" || exit 1
said=$("${SYSTEMD_ANALYZE:-systemd-analyze}" verify --man=no ./* 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$said" ] && exit 0
echo "FAIL: systemd-analyze verify (status $status):"
echo "$said"
exit 1
