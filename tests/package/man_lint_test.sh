#!/bin/sh
# Every page in the man directory passes mandoc's lint at warning level and
# groff's formatter with all its warnings on, without a word from either.
#   man_lint_test.sh MANDIR     (MANDOC and GROFF name the programs)
set -u
dir=$1
mandoc=${MANDOC:-mandoc}
groff=${GROFF:-groff}

pages=0 failed=0
for page in "$dir"/*.[1-9]; do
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
[ $pages -gt 0 ] || { echo "FAIL: no man page in $dir"; exit 1; }
exit $failed
