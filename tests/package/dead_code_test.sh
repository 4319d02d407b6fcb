#!/bin/sh
# No program keeps code of the door layer that no program calls. The five
# programs are built in a tree of their own without optimisation (so that
# a function inlined where it is called is not taken for dead), each
# function in a section of its own, and linked with the linker's garbage
# collection, which drops every section that nothing reaches from main
# (its list: WORK/<program>.log). A function that the door layer,
# rotavia's pick or the previewer's parts define and that is in none of the
# programs is named, and the test fails. Inline functions and templates
# (weak symbols) are not counted: each program keeps the copies it uses.
#
#   sh dead_code_test.sh SOURCE WORK CXX
set -u
src=$1 work=$2 cxx=$3
PROGRAMS="wishly halloma rotavia showscreen kestro-users"
# The objects of the door layer (a library for each layer, under common/),
# of rotavia's pick and of the previewer's parts.
LIBRARIES="common rotavia/CMakeFiles/rotavia_pick.dir showscreen/CMakeFiles/showscreen_parts.dir"
STRING="std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"

rm -rf "$work"
mkdir -p "$work"
tree=$work/tree
cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DDOOR_STATIC=OFF \
    -DCMAKE_CXX_FLAGS="-ffunction-sections -fdata-sections" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections -Wl,--print-gc-sections" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
for program in $PROGRAMS; do
    cmake --build "$tree" --target "$program" -j 4 >"$work/$program.log" 2>&1 ||
        { cat "$work/$program.log"; exit 1; }
    nm --defined-only "$tree/bin/$program" | awk '{ print $3 }'
done | sort -u >"$work/kept"

# Each function the layer defines (T, t: not weak) as "object symbol", and
# those that no program kept.
for object in $(cd "$tree" && find $LIBRARIES -name '*.o'); do
    nm --defined-only "$tree/$object" |
        awk -v o="$(basename "$object" .o)" '$2 == "T" || $2 == "t" { print o, $3 }'
done | sort -u >"$work/defined"
awk 'NR == FNR { kept[$1] = 1; next } !($2 in kept)' "$work/kept" "$work/defined" >"$work/dead"
if [ -s "$work/dead" ]; then
    echo "Functions of the door layer and the previewer that no program keeps:"
    while read -r object symbol; do
        echo "  $object: $(echo "$symbol" | c++filt | sed "s/$STRING/std::string/g")"
    done <"$work/dead"
    exit 1
fi
echo "Every function of the door layer and the previewer is kept by a program."
