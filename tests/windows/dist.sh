#!/bin/sh
# make windows-dist: the Windows archive kestro-doors-VERSION-win64.zip in
# the Windows build tree, from its programs: one folder holding the four
# .exe and kestro-users.exe, the README, NEWS, the licence and the man
# pages as text (CR LF
# line ends, as a Windows editor reads them), the Task Scheduler's batch
# file of examples/, and SHA256SUMS.txt of them all.
#   dist.sh SOURCE WINDOWS_BUILD
set -eu
src=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
version=$(sed -n 's/^project(kestro_doors VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
name=kestro-doors-$version-win64
folder=$windows/dist/$name
zip=$windows/$name.zip

rm -rf "$windows/dist" "$zip"
mkdir -p "$folder"
for prog in wishly halloma rotavia showscreen kestro-users; do
    cp "$windows/bin/$prog.exe" "$folder/"
done

# Text files with CR LF line ends.
dos_text() {
    sed 's/\r*$/\r/' "$1" >"$2"
}
dos_text "$src/README.md" "$folder/README.txt"
dos_text "$src/NEWS" "$folder/NEWS.txt"
dos_text "$src/LICENSE" "$folder/LICENSE.txt"
dos_text "$src/examples/kestro-doors.cmd" "$folder/kestro-doors.cmd"
# The man pages as the Linux build installs them under /usr/local, laid
# out as plain text (no overstrikes) 80 columns wide.
for page in "$src"/man/*.[1-9].in; do
    base=${page##*/}
    base=${base%.in}
    sed -e 's|@DOOR_BINDIR@|/usr/local/bin|g' -e 's|@DOOR_DOCDIR@|/usr/local/share/doc/kestro-doors|g' \
        -e 's|@DOOR_UNITDIR@|/usr/local/lib/systemd/system|g' \
        -e 's|@DOOR_ENVIRONMENT_FILE@|/usr/local/etc/default/kestro-doors|g' \
        -e "s|@DOOR_VERSION@|$version|g" "$page" |
        LC_ALL=C.UTF-8 groff -t -man -Tutf8 -P-c -P-b -P-u -rLL=78n 2>/dev/null >"$windows/dist/$base.txt"
    dos_text "$windows/dist/$base.txt" "$folder/$base.txt"
done
(cd "$folder" && sha256sum -- * | sed 's/$/\r/' >"$windows/dist/SHA256SUMS.txt")
mv "$windows/dist/SHA256SUMS.txt" "$folder/SHA256SUMS.txt"
(cd "$windows/dist" && TZ=UTC zip -q -X -r "$zip" "$name")
echo "$zip"
