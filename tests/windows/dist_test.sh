#!/bin/sh
# The Windows archive as make windows-dist makes it (dist.sh): its listing
# is exactly the programs, the texts and the batch file in one folder
# named after the version; unpacked, every checksum holds, every text has
# CR LF line ends, and each .exe runs under wine and names the version.
#   dist_test.sh SOURCE WINDOWS_BUILD      (WINE names the loader)
set -u
src=$1 windows=$2

fail() {
    echo "FAIL: $*"
    exit 1
}

zip=$(sh "$src/tests/windows/dist.sh" "$src" "$windows") || fail "dist.sh failed"
version=$(sed -n 's/^project(kestro_doors VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
name=kestro-doors-$version-win64
[ "$zip" = "$windows/$name.zip" ] || fail "the archive is $zip, not $name.zip"

unzip -Z1 "$zip" | sort >"$windows/dist/got"
{
    echo "$name/"
    for file in wishly.exe halloma.exe rotavia.exe showscreen.exe kestro-users.exe README.txt \
        NEWS.txt LICENSE.txt kestro-doors.cmd SHA256SUMS.txt; do
        echo "$name/$file"
    done
    for page in "$src"/man/*.[1-9].in; do
        base=${page##*/}
        echo "$name/${base%.in}.txt"
    done
} | sort >"$windows/dist/want"
diff "$windows/dist/want" "$windows/dist/got" ||
    fail "the archive's files differ from the expected ones (< missing, > extra)"

unpacked=$windows/dist/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip") || fail "the archive does not unpack"
(cd "$unpacked/$name" && tr -d '\r' <SHA256SUMS.txt | sha256sum -c --quiet) ||
    fail "a checksum of SHA256SUMS.txt does not hold"
for text in "$unpacked/$name"/*.txt "$unpacked/$name"/*.cmd; do
    [ -s "$text" ] || fail "${text##*/} is empty"
    ! grep -qv "$(printf '\r')\$" "$text" || fail "${text##*/} has a line without CR LF"
done
grep -q 'make windows-dist' "$unpacked/$name/README.txt" || fail "the README does not say how to build it"
for prog in wishly halloma rotavia showscreen kestro-users; do
    said=$(timeout 120 "$WINE" "$unpacked/$name/$prog.exe" --version 2>&1 | tr -d '\r')
    echo "$said" | grep -qx "Kestro door utilities $version" ||
        fail "$prog.exe --version under wine said: $said"
done
echo "ok   $name.zip: $(wc -l <"$windows/dist/got") entries, checksums, CR LF, each .exe under wine"
