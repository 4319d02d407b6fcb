#!/bin/sh
# Installs a build tree into a staging DESTDIR under a prefix and checks
# what landed: the programs and the previewer in bin/, every page of man/
# in its section, the README, the licence and the examples in the
# documentation directory, each the same as its source, and nothing else.
#   install_test.sh BUILDTREE SOURCE WORK
set -u
tree=$1 src=$2 work=$3
prefix=/opt/kestro
stage=$work/stage
root=$stage$prefix

fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
DESTDIR=$stage cmake --install "$tree" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

# What every installation has; man/ may hold more (the previewer's page).
for file in man/wishly.1 man/halloma.1 man/rotavia.1 man/kestro-doors.5 examples/crontab \
    examples/wishly.service examples/wishly.timer examples/rotavia.service \
    examples/rotavia.timer examples/halloma.path examples/halloma.service; do
    [ -f "$src/$file" ] || fail "$file is missing from the source"
done

# What should be there, as paths under the prefix, and where each comes from.
: >"$work/expected"
want() {
    echo "$1 $2" >>"$work/expected"
}
for prog in wishly halloma rotavia showscreen; do
    want "bin/$prog" "$tree/bin/$prog"
done
for page in "$src"/man/*.[1-9]; do
    name=${page##*/}
    want "share/man/man${name##*.}/$name" "$page"
done
want share/doc/kestro-doors/README.md "$src/README.md"
want share/doc/kestro-doors/LICENSE "$src/LICENSE"
for example in "$src"/examples/*; do
    want "share/doc/kestro-doors/examples/${example##*/}" "$example"
done

sort "$work/expected" | cut -d' ' -f1 >"$work/want"
(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort) >"$work/got"
sed "s|^|${prefix#/}/|" "$work/want" >"$work/want-staged"
diff "$work/want-staged" "$work/got" >"$work/diff" ||
    { cat "$work/diff"; fail "the installed files differ from the expected ones (< missing, > extra)"; }

while read -r path from; do
    cmp -s "$root/$path" "$from" || fail "$path is not a copy of $from"
    mode=$(stat -c %a "$root/$path")
    case $path in
    bin/*) want_mode=755 ;;
    *) want_mode=644 ;;
    esac
    [ "$mode" = "$want_mode" ] || fail "$path has mode $mode, not $want_mode"
done <"$work/expected"

for prog in wishly halloma rotavia; do
    "$root/bin/$prog" --help >/dev/null 2>&1 || fail "the installed $prog does not run"
done
exit 0
