#!/bin/sh
# The Debian package, built once from the tree as make deb builds it (its
# light check at build time included), then:
#   - lintian finds no error and no warning;
#   - unpacked into a scratch root, it holds exactly the programs, the man
#     pages, the documentation and examples, the units, their generator and
#     the environment file (a conffile), the units not enabled by the
#     maintainer scripts, halloma linked as the others, each program naming
#     the version of debian/changelog;
#   - systemd-analyze verify passes on the unpacked units, where it is at
#     hand.
#   deb_test.sh SOURCE WORK      (SYSTEMD_ANALYZE, where set, names it)
set -u
src=$1 work=$2
case ${SYSTEMD_ANALYZE:-} in *NOTFOUND) SYSTEMD_ANALYZE="" ;; esac
for tool in dpkg-buildpackage dh lintian; do
    command -v $tool >/dev/null 2>&1 ||
        { echo "SKIP: no $tool (dpkg-dev, debhelper, lintian) to build the package with"; exit 77; }
done

fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
sh "$src/tests/package/build_deb.sh" "$src" "$work" >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; fail "the package did not build"; }
version=$(sed -n '1s/^kestro-doors (\([^)]*\)).*/\1/p' "$src/debian/changelog")
deb=$work/kestro-doors_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"

lintian --fail-on error,warning "$work"/kestro-doors_*.changes >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
grep -E '^(E|W): ' "$work/lintian.log" && fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$work/control" || fail "the package does not unpack"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/got"
sort >"$work/want" <<END
etc/default/kestro-doors
lib/systemd/system-generators/kestro-doors-generator
lib/systemd/system/halloma.path
lib/systemd/system/halloma.service
lib/systemd/system/rotavia.service
lib/systemd/system/rotavia.timer
lib/systemd/system/wishly.service
lib/systemd/system/wishly.timer
usr/bin/halloma
usr/bin/kestro-users
usr/bin/rotavia
usr/bin/showscreen
usr/bin/wishly
usr/share/doc/kestro-doors/NEWS.gz
usr/share/doc/kestro-doors/README.md.gz
usr/share/doc/kestro-doors/changelog.gz
usr/share/doc/kestro-doors/copyright
usr/share/doc/kestro-doors/examples/crontab
usr/share/man/man1/halloma.1.gz
usr/share/man/man1/kestro-users.1.gz
usr/share/man/man1/rotavia.1.gz
usr/share/man/man1/showscreen.1.gz
usr/share/man/man1/wishly.1.gz
usr/share/man/man5/kestro-doors.5.gz
END
for example in "$src"/examples/*; do
    name=${example##*/}
    name=${name%.in}
    [ "$name" = crontab ] || echo "usr/share/doc/kestro-doors/examples/$name" >>"$work/want"
done
sort -o "$work/want" "$work/want"
diff "$work/want" "$work/got" || fail "the package's files differ from the expected ones (< missing, > extra)"

grep -qx /etc/default/kestro-doors "$work/control/conffiles" ||
    fail "/etc/default/kestro-doors is no conffile"
! grep -E 'deb-systemd-invoke (start|restart)|systemctl.* (start|enable)' "$work/control/postinst" ||
    fail "the maintainer scripts start or enable a unit"
grep -q 'was-enabled' "$work/control/postinst" || fail "the postinst does not keep a unit as the sysop left it"
grep -q '^ExecStart=/usr/bin/wishly ' "$root/lib/systemd/system/wishly.service" ||
    fail "wishly.service does not start /usr/bin/wishly"
zcat "$root/usr/share/man/man1/wishly.1.gz" | grep -q '/usr/share/doc/kestro\\*-doors/examples' ||
    fail "wishly(1) does not name the package's examples"
readelf -l "$root/usr/bin/halloma" | grep -q 'Requesting program interpreter' ||
    fail "halloma is linked statically in the package"
for prog in wishly halloma rotavia showscreen kestro-users; do
    "$root/usr/bin/$prog" --version | grep -qx "Kestro door utilities $version" ||
        fail "the package's $prog does not name version $version"
done

[ -n "${SYSTEMD_ANALYZE:-}" ] || exit 0
mkdir -p "$work/units"
for unit in "$root"/lib/systemd/system/*; do
    sed "s|=/usr/bin/|=$root/usr/bin/|" "$unit" >"$work/units/${unit##*/}"
done
said=$(cd "$work/units" && "$SYSTEMD_ANALYZE" verify --man=no ./* 2>&1) && [ -z "$said" ] ||
    fail "systemd-analyze verify of the package's units: $said"
exit 0
