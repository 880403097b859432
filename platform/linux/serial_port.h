// A port's open and close on Linux, for CreateFileA and CloseHandle
// (create_file_close_handle.cpp); the rest of serial_port.cpp is the Win32
// port API of platform/platform.h. What the open changes on the terminal is
// remembered in terminal_states.h and put back from there.
#pragma once

#include "platform/linux/handles.h"

// NAME is a path below /dev (below_dev.h); OpenPortDevice opens no other.
HANDLE OpenPortDevice(const char *kernelName);  // "ttyUSB0", "pts/3"
void ClosePortDevice(HandleSlot *slot);
