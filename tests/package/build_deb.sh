#!/bin/sh
# Builds the Debian package from the tree (make deb, and the package's
# test): the tree's files (those git knows and the new ones it does not
# ignore; without git, everything but the build trees) copied into
# OUT/src, then dpkg-buildpackage -us -uc -b there, so that the .deb,
# .buildinfo and .changes land in OUT and the tree stays clean.
#   build_deb.sh SOURCE OUT      (DEB_BUILD_OPTIONS as dpkg-buildpackage takes it)
set -eu
src=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)

rm -rf "$out/src" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$out/src"
cd "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -c -o --exclude-standard | xargs -0 tar cf - | tar xf - -C "$out/src"
else
    tar cf - --exclude='./build' --exclude='./build-*' --exclude='./.git' . | tar xf - -C "$out/src"
fi
cd "$out/src"
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc 2>/dev/null || echo 2)"
dpkg-buildpackage -us -uc -b
ls "$out"/*.deb
