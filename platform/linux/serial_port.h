// A port's open and close on Linux: port_side.h's OpenPortDevice and
// ClosePortDevice, for CreateFileA and CloseHandle
// (create_file_close_handle.cpp), and what the shared layer tells of a
// port's dialogue. What the open changes on the terminal is remembered in
// terminal_states.h and put back from there.
#pragma once

#include "platform/linux/port_identity.h"
#include "platform/posix/port_side.h"

// OpenPortDevice's NAME is a path below /dev (below_dev.h): "ttyUSB0",
// "pts/3"; it opens no other. The port's record (port_identity.h) goes with
// the handle.

// The record of the port open as HANDLE, or nullptr for no open port. It
// stays as it is while the handle is open, for any thread to read.
const PortIdentity *PortOfHandle(HANDLE handle);
