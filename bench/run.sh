#!/bin/sh
# Runs every benchmark against the programs of BUILD (default: build).
set -eu
build=${1:-build}
here=$(dirname "$0")
for b in "$here"/*_bench.sh; do
    echo "== $(basename "$b")"
    sh "$b" "$build"
done
