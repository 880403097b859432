// Test hook of kernel_terminal.cpp.
#pragma once

// Reads SYSDEVCHAR (instead of /sys/dev/char) and DRIVERS (instead of
// /proc/tty/drivers); null puts the real one back.
void SetKernelTerminalRootsForTesting(const char *sysDevChar,
                                      const char *drivers);
