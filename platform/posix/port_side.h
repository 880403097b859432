// What a POSIX side gives the shared layer for its serial ports, and what
// the layer tells it back. The layer (platform/posix) does a port's line
// settings and I/O (comm_state.cpp, port_io.cpp) and the dispatch of
// CreateFileA and CloseHandle (create_file_close_handle.cpp); which ports
// there are, which may be opened and how, and the words for what went wrong
// are the side's own (on Linux: platform/linux/serial_port.cpp defines every
// function below, over sysfs, /proc and its report).
#pragma once

#include "platform/posix/handles.h"

// CreateFileA of \\.\NAME: the port NAME (the registry's data, "ttyUSB0")
// opened by the side's rules, non-blocking, in a slot of kind kHandlePort
// with its descriptor and the side's record of it (HandleSlot::port); what
// the open changes on the terminal remembered first (terminal_states.h), so
// that every way out puts it back. INVALID_HANDLE_VALUE and the last error
// for a port refused, which the side tells in its own words.
HANDLE OpenPortDevice(const char *name);
// CloseHandle of a port: its terminal put back and forgotten, its
// descriptor closed.
void ClosePortDevice(HandleSlot *slot);

// What a port's reads and writes show, told as it happens, with the record
// its open kept (PortIdentity, the side's type). Called on the thread of the
// port's turn, several ports at once.
//  - a read or write failed because the device is gone (EIO, ENXIO,
//    ENODEV: unplugged, reset, a pty's master closed); ERR is the errno;
void PortWentAway(const PortIdentity &port, int err);
//  - a read brought nothing after an earlier one had brought bytes: the
//    port stopped answering;
void PortStoppedAnswering(const PortIdentity &port);
//  - a read after a write of the AT test held its answer (platform/at_test.h).
void PortAnsweredAtTest(const PortIdentity &port);
