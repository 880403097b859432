# Cross build with Zig's clang against musl, statically: the MIPS tarballs.
# Debian's MIPS cross compilers and their C libraries are hard-float only,
# and a hard-float program dies of SIGILL on the FPU-less cores of most
# routers (4Kc, 24Kc, 24KEc) unless the kernel emulates the FPU; Zig brings
# musl and libc++ as sources and builds them for any CPU it is told,
# soft-float included. The release's builds are for MIPS32 release 1, whose
# code runs on every MIPS32 core up to release 5 (a release 2 program dies of
# SIGILL on a 4Kc):
#   SMSPROBE_ZIG_TARGET mipsel-linux-musl, SMSPROBE_ZIG_CPU mips32+soft_float
#   SMSPROBE_ZIG_TARGET mips-linux-musl,   SMSPROBE_ZIG_CPU mips32+soft_float
# SMSPROBE_ZIG is the zig binary (scripts/lib/zig.sh fetches, checks and
# caches it); SMSPROBE_CROSS_TRIPLE names the binutils (Debian's
# binutils-TRIPLE) that archive and strip, which do not care how the code
# does its floating point. ZIG_GLOBAL_CACHE_DIR, where Zig keeps musl and
# libc++ once built, is taken from the environment of the configure run.
foreach(variable SMSPROBE_ZIG SMSPROBE_ZIG_TARGET SMSPROBE_ZIG_CPU SMSPROBE_CROSS_TRIPLE)
  if(NOT ${variable})
    message(FATAL_ERROR "zig-musl.cmake: set ${variable} (see the file's head)")
  endif()
endforeach()
# try_compile projects read this file again: they get the settings too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SMSPROBE_ZIG SMSPROBE_ZIG_TARGET
     SMSPROBE_ZIG_CPU SMSPROBE_CROSS_TRIPLE SMSPROBE_ZIG_CACHE)
if(NOT SMSPROBE_ZIG_CACHE)
  set(SMSPROBE_ZIG_CACHE "$ENV{ZIG_GLOBAL_CACHE_DIR}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${SMSPROBE_ZIG_TARGET}")

# `zig c++` with its target as one command, for CMake and its checks. The
# cache folder is fixed in it, so that a build started from anywhere (an IDE,
# `cmake --build` alone) finds what Zig has built already.
set(wrapper "${CMAKE_BINARY_DIR}/zig-c++")
set(cache_line "")
if(SMSPROBE_ZIG_CACHE)
  set(cache_line "ZIG_GLOBAL_CACHE_DIR='${SMSPROBE_ZIG_CACHE}' ZIG_LOCAL_CACHE_DIR='${SMSPROBE_ZIG_CACHE}' export ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR\n")
endif()
file(WRITE "${wrapper}.new"
  "#!/bin/sh\n${cache_line}exec '${SMSPROBE_ZIG}' c++ -target ${SMSPROBE_ZIG_TARGET} -mcpu=${SMSPROBE_ZIG_CPU} \"$@\"\n")
file(CHMOD "${wrapper}.new" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME "${wrapper}.new" "${wrapper}")
set(CMAKE_CXX_COMPILER "${wrapper}")
set(CMAKE_AR "/usr/bin/${SMSPROBE_CROSS_TRIPLE}-ar")
set(CMAKE_RANLIB "/usr/bin/${SMSPROBE_CROSS_TRIPLE}-ranlib")
set(CMAKE_STRIP "/usr/bin/${SMSPROBE_CROSS_TRIPLE}-strip")
# Zig links -static-pie without complaint, but such a MIPS program ends at
# once under qemu: a static build here is -static (CMakeLists.txt).
set(SMSPROBE_HAVE_STATIC_PIE OFF CACHE BOOL "static-pie works (not with Zig's MIPS)" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
