# Cross build for 64-bit ARM Linux (a Raspberry Pi with a 64-bit system) with
# Debian's g++-aarch64-linux-gnu. The binary runs here under
# qemu-aarch64-static -L /usr/aarch64-linux-gnu.
set(SMSPROBE_CROSS_TRIPLE aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
