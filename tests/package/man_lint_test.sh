#!/bin/sh
# Every man page, as make install makes it from its template, passes
# mandoc's lint at warning level and groff's formatter with all its
# warnings on, without a word from either.
#   man_lint_test.sh BUILDTREE WORK     (MANDOC and GROFF name the programs)
set -u
tree=$1 work=$2
mandoc=${MANDOC:-mandoc}
groff=${GROFF:-groff}

rm -rf "$work"
DESTDIR=$work cmake --install "$tree" --prefix /usr >"$work.log" 2>&1 ||
    { cat "$work.log"; echo "FAIL: cmake --install failed"; exit 1; }
pages=0 failed=0
for page in "$work"/usr/share/man/man*/*.[1-9]; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    said=$("$mandoc" -T lint -W warning "$page" 2>&1)
    if [ -n "$said" ]; then
        printf 'mandoc -T lint -W warning %s:\n%s\n' "$page" "$said"
        failed=1
    fi
    said=$("$groff" -ww -z -t -man -Tutf8 "$page" 2>&1)
    if [ -n "$said" ]; then
        printf 'groff -ww %s:\n%s\n' "$page" "$said"
        failed=1
    fi
done
[ $pages -gt 0 ] || { echo "FAIL: no man page installed"; exit 1; }
exit $failed
