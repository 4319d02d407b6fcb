#!/bin/sh
# The shape of the door layer, as the README's layout gives it:
#   layers  each file of common/ includes only headers of its own layer or
#           of layers below it (the order of LAYERS), so there is no cycle;
#   system  only the platform files (platform_*.cpp and each platform's
#           own header) include the operating system's headers, and a
#           platform's own header (platform_posix.h, platform_win32.h) is
#           included by that platform's files alone;
#   format  every C++ file follows .clang-format (when clang-format is at
#           hand: CLANG_FORMAT).
#
#   sh layout_test.sh layers|system|format SOURCE_DIR
set -eu
what=$1
src=$2
cd "$src"
LAYERS="errors text cp437 platform console dos_names screen_end host_files dry_run flushes end_writes files
        replacement directory_lock config screens program"
fail=0

rank() {
    i=0
    for layer in $LAYERS; do
        [ "$layer" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo -1
}

case $what in
layers)
    for file in common/*.h common/*.cpp; do
        base=$(basename "$file"); base=${base%.*}
        case $base in platform_*) base=platform ;; esac
        own=$(rank "$base")
        [ "$own" -ge 0 ] || { echo "$file: not a layer of the door layer"; fail=1; continue; }
        for header in $(sed -n 's/^#include "\(.*\)\.h"/\1/p' "$file"); do
            case $header in platform_*) header=platform ;; esac
            other=$(rank "$header")
            if [ "$other" -gt "$own" ]; then
                echo "$file includes $header.h, a layer above it"
                fail=1
            fi
        done
    done
    ;;
system)
    for file in common/*.h common/*.cpp wishly/*.cpp halloma/*.cpp rotavia/*.cpp rotavia/*.h; do
        for own in platform_posix platform_win32; do
            case $file in common/${own}_*.cpp) continue ;; esac
            if grep -n "^#include \"$own\.h\"" "$file"; then
                echo "$file: includes $own.h, which only the ${own}_*.cpp files share"
                fail=1
            fi
        done
        case $file in common/platform_*.cpp | common/platform_*.h) continue ;; esac
        if grep -nE '^#include <(unistd|fcntl|dirent|signal|termios|langinfo|windows|io|direct)\.h>|^#include <sys/' "$file"; then
            echo "$file: calls the operating system outside the platform file"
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
