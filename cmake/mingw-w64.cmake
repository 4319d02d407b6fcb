# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# threads variant, package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# `make windows` does this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(door_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${door_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${door_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${door_mingw}-windres)

# Libraries and headers only from the cross tree; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${door_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
