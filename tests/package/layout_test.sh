#!/bin/sh
# The shape of the door layer, as the build gives it:
#   layers  each folder of common/ is a layer, a library named after it,
#           and the build writes which layers each links (door_layers.txt
#           in the build tree); the links form no cycle, every file of
#           common/ is in a layer, every header name is one file, and each
#           file includes only headers of its own layer or of a layer its
#           layer links, directly or through another (the layers below it);
#   system  of the door layer, the programs and the previewer, only the
#           platform files (common/platform/posix/ and win32/) include the
#           operating system's headers, and a platform's own header
#           (platform_posix.h, platform_win32.h) is included by that
#           platform's files alone;
#   format  every C++ file follows .clang-format (when clang-format is at
#           hand: CLANG_FORMAT).
#
#   sh layout_test.sh layers|system|format SOURCE_DIR [BUILD_DIR]
set -eu
what=$1
src=$2
build=${3:-}
cd "$src"
fail=0

# The layers each layer may use: itself and those it links, directly or
# through another, as "layer used..." lines.
layers_used() {
    awk '{ links[$1] = $0 }
         END {
             for (layer in links) {
                 used = " " layer " "; todo = layer
                 while (todo != "") {
                     n = split(todo, next_, " "); todo = ""
                     for (i = 1; i <= n; i++) {
                         m = split(links[next_[i]], below, " ")
                         for (j = 2; j <= m; j++)
                             if (index(used, " " below[j] " ") == 0) {
                                 used = used below[j] " "; todo = todo " " below[j]
                             }
                     }
                 }
                 print layer used
             }
         }' "$1"
}

case $what in
layers)
    graph=$build/door_layers.txt
    [ -s "$graph" ] || { echo "$graph: the build wrote no layers"; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if ! awk '{ print $1, $1; for (i = 2; i <= NF; i++) print $i, $1 }' "$graph" |
        tsort >/dev/null 2>"$work/cycle"; then
        echo "the layers link in a cycle:"
        cat "$work/cycle" "$graph"
        fail=1
    fi
    layers_used "$graph" >"$work/used"
    # Each header of common/ as "name layer".
    find common -name '*.h' | sort | awk -F/ '{ print $NF, $2 }' >"$work/headers"
    awk '{ n[$1]++ } END { for (h in n) if (n[h] > 1) print h }' "$work/headers" >"$work/twice"
    if [ -s "$work/twice" ]; then
        echo "header names that more than one layer holds: $(cat "$work/twice")"
        fail=1
    fi
    for file in $(find common -type f \( -name '*.h' -o -name '*.cpp' \) | sort); do
        own=$(echo "$file" | cut -d/ -f2)
        case $file in common/*/*) ;; *) own= ;; esac
        used=$(awk -v l="$own" '$1 == l' "$work/used")
        if [ -z "$used" ]; then
            echo "$file: in no layer that the build links (door_layers.txt)"
            fail=1
            continue
        fi
        for header in $(sed -n 's/^#include "\(.*\)"/\1/p' "$file"); do
            layer=$(awk -v h="$header" '$1 == h { print $2 }' "$work/headers")
            [ -n "$layer" ] || continue
            case " $used " in
            *" $layer "*) ;;
            *)
                echo "$file includes $header, of $layer: a layer that $own does not link"
                fail=1
                ;;
            esac
        done
    done
    ;;
system)
    for file in $(find common wishly halloma rotavia showscreen users -name '*.cpp' -o -name '*.h' | sort); do
        for own in posix win32; do
            case $file in common/platform/$own/*) continue ;; esac
            if grep -n "^#include \"platform_$own\.h\"" "$file"; then
                echo "$file: includes platform_$own.h, which only the files of common/platform/$own share"
                fail=1
            fi
        done
        case $file in common/platform/posix/* | common/platform/win32/*) continue ;; esac
        if grep -nE '^#include <(unistd|fcntl|dirent|signal|termios|langinfo|windows|io|direct)\.h>|^#include <sys/' "$file"; then
            echo "$file: calls the operating system outside the platform files"
            fail=1
        fi
    done
    ;;
format)
    for file in $(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h'); do
        if ! "$CLANG_FORMAT" --dry-run --Werror "$file" 2>/dev/null; then
            echo "$file does not follow .clang-format"
            fail=1
        fi
    done
    ;;
esac
exit $fail
