#!/bin/sh
# Installs a build tree into a staging DESTDIR under two prefixes, /usr (as
# a package) and /opt/kestro (as a sysop's own), and checks what landed:
# the programs, the previewer and kestro-users in bin/; every man page,
# example and systemd unit made from its template with the paths of that
# prefix (each the template with its @DOOR_...@ names put in, as computed
# here); the generator, the environment file, the README, NEWS and the
# licence; with their modes, and nothing else.
#   install_test.sh BUILDTREE SOURCE WORK
set -u
tree=$1 src=$2 work=$3

fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^project(kestro_doors VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the top CMakeLists.txt"
# The one version: the package's is the same.
deb_version=$(sed -n '1s/^kestro-doors (\([^)]*\)).*/\1/p' "$src/debian/changelog")
[ "$deb_version" = "$version" ] ||
    fail "debian/changelog says $deb_version, the top CMakeLists.txt $version"
grep -qx "$version" "$src/NEWS" || fail "NEWS has no part for $version"

for prefix in /usr /opt/kestro; do
    stage=$work/$(echo "$prefix" | tr / _)
    DESTDIR=$stage cmake --install "$tree" --prefix "$prefix" >"$stage.log" 2>&1 ||
        { cat "$stage.log"; fail "cmake --install --prefix $prefix failed"; }
    case $prefix in
    /usr) etc=/etc ;;
    /opt/*) etc=/etc$prefix ;;
    esac
    bindir=$prefix/bin docdir=$prefix/share/doc/kestro-doors unitdir=$prefix/lib/systemd/system
    environment=$etc/default/kestro-doors

    # What should be there, and where each comes from ("-" for the
    # programs, which are the build's own).
    : >"$work/expected"
    want() {
        echo "${1#/} $2 $3" >>"$work/expected"
    }
    for prog in wishly halloma rotavia showscreen kestro-users; do
        want "$bindir/$prog" "$tree/bin/$prog" 755
    done
    for page in "$src"/man/*.[1-9].in; do
        name=${page##*/}
        name=${name%.in}
        want "$prefix/share/man/man${name##*.}/$name" "$page" 644
    done
    for file in README.md NEWS LICENSE; do
        want "$docdir/$file" "$src/$file" 644
    done
    for example in "$src"/examples/*; do
        name=${example##*/}
        want "$docdir/examples/${name%.in}" "$example" 644
    done
    for unit in "$src"/systemd/*.service.in "$src"/systemd/*.timer.in "$src"/systemd/*.path.in; do
        name=${unit##*/}
        want "$unitdir/${name%.in}" "$unit" 644
    done
    want "$prefix/lib/systemd/system-generators/kestro-doors-generator" \
        "$src/systemd/kestro-doors-generator.in" 755
    want "$environment" "$src/systemd/kestro-doors.default.in" 644

    cut -d' ' -f1 "$work/expected" | sort >"$work/want"
    (cd "$stage" && find . ! -type d | sed 's|^\./||' | sort) >"$work/got"
    diff "$work/want" "$work/got" >"$work/diff" ||
        { cat "$work/diff"; fail "under $prefix the installed files differ from the expected ones (< missing, > extra)"; }

    while read -r path from mode; do
        case $from in
        *.in)
            sed -e "s|@DOOR_BINDIR@|$bindir|g" -e "s|@DOOR_DOCDIR@|$docdir|g" \
                -e "s|@DOOR_UNITDIR@|$unitdir|g" -e "s|@DOOR_ENVIRONMENT_FILE@|$environment|g" \
                -e "s|@DOOR_VERSION@|$version|g" "$from" >"$work/made"
            from=$work/made
            ! grep -n '@DOOR_[A-Z_]*@' "$stage/$path" || fail "$path keeps a name of its template"
            ;;
        esac
        cmp -s "$stage/$path" "$from" || fail "$path is not what its source makes under $prefix"
        got_mode=$(stat -c %a "$stage/$path")
        [ "$got_mode" = "$mode" ] || fail "$path has mode $got_mode, not $mode"
    done <"$work/expected"

    # The paths the pages and units give are this prefix's.
    grep -q "^ExecStart=$bindir/wishly " "$stage$unitdir/wishly.service" ||
        fail "wishly.service under $prefix does not start $bindir/wishly"
    grep -q "^EnvironmentFile=-$environment\$" "$stage$unitdir/rotavia.service" ||
        fail "rotavia.service under $prefix does not read $environment"
    grep -q "$docdir/examples" "$stage$prefix/share/man/man1/wishly.1" ||
        fail "wishly(1) under $prefix does not name $docdir/examples"
    # A second install keeps the sysop's environment file.
    echo "KESTRO_USER=sysop" >>"$stage$environment"
    cp "$stage$environment" "$work/edited"
    DESTDIR=$stage cmake --install "$tree" --prefix "$prefix" >"$stage.log" 2>&1 ||
        { cat "$stage.log"; fail "the second cmake --install --prefix $prefix failed"; }
    cmp -s "$stage$environment" "$work/edited" || fail "a second install overwrote $environment"
    for prog in wishly halloma rotavia showscreen kestro-users; do
        "$stage$bindir/$prog" --help >/dev/null 2>&1 || fail "the installed $prog does not run"
        "$stage$bindir/$prog" --version | grep -qx "Kestro door utilities $version" ||
            fail "$prog --version does not name the suite's version $version"
    done
done
exit 0
