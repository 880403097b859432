# Cross build for another Linux architecture with one of Debian's cross
# compilers, g++-TRIPLE: SMSPROBE_CROSS_TRIPLE names the compiler, its
# binutils and its sysroot /usr/TRIPLE. The release's builds use
#   aarch64-linux-gnu   64-bit ARM (arm64)
#   arm-linux-gnueabi   32-bit ARM from ARMv5 on (Debian's armel): every
#                       Raspberry Pi, the ARMv6 Zero and 1 included
#   i686-linux-gnu      32-bit x86
#   mips-linux-gnu      big-endian MIPS32 (OpenWrt's ath79 routers)
#   mipsel-linux-gnu    little-endian MIPS32 (OpenWrt's ramips routers)
if(NOT SMSPROBE_CROSS_TRIPLE)
  message(FATAL_ERROR "linux-cross.cmake: set SMSPROBE_CROSS_TRIPLE (e.g. mipsel-linux-gnu)")
endif()
# try_compile projects read this file again: they get the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SMSPROBE_CROSS_TRIPLE)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${SMSPROBE_CROSS_TRIPLE}")
set(CMAKE_CXX_COMPILER ${SMSPROBE_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${SMSPROBE_CROSS_TRIPLE}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${SMSPROBE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
