// A port's open and close on Linux, for CreateFileA and CloseHandle
// (create_file_close_handle.cpp); the rest of serial_port.cpp is the Win32
// port API of platform/platform.h. What the open changes on the terminal is
// remembered in terminal_states.h and put back from there.
#pragma once

#include "platform/posix/handles.h"

// NAME is a path below /dev (below_dev.h); OpenPortDevice opens no other.
// The port's record (port_identity.h) goes with the handle.
HANDLE OpenPortDevice(const char *name);  // "ttyUSB0", "pts/3"
void ClosePortDevice(HandleSlot *slot);

// The record of the port open as HANDLE, or nullptr for no open port. It
// stays as it is while the handle is open, for any thread to read.
const PortIdentity *PortOfHandle(HANDLE handle);
