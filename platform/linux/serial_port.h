// A port's open and close on Linux, for CreateFileA and CloseHandle
// (handles.cpp); the rest of serial_port.cpp is the Win32 port API of
// platform/platform.h.
#pragma once

#include "platform/linux/handles.h"

// NAME is a path below /dev: it may go down into directories ("pts/3"),
// never up or out (no leading slash, no ".." component). OpenPortDevice
// opens no other name.
bool NameStaysInDev(const char *name);
HANDLE OpenPortDevice(const char *kernelName);  // "ttyUSB0", "pts/3"
void ClosePortDevice(HandleSlot *slot);
// Puts an open port back as it was found, short of closing it: unsent output
// dropped, the saved settings restored, our TIOCEXCL given up.
// Async-signal-safe.
void PutPortBack(const HandleSlot &slot);
