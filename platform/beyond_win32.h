// The seam's calls of our own: what the tool needs of the system that Win32
// has no call for. Unlike platform.h this header is the same on every side,
// and each side implements it:
//   platform/windows/  port_facts.cpp, console_output.cpp (the .exe)
//   platform/linux/    port_facts.cpp, and platform/posix/console_output.cpp
//                      (the Linux binary)
//   platform/sim/      port_facts.cpp, console_output.cpp (scripted by the
//                      tests)
// The core calls them only for --json and at its end; what they return is
// data, and the core words none of it itself.
#pragma once

#include "platform/port_facts.h"

// The record of the port the tool opens as deviceName (\\.\ttyUSB2,
// \\.\COM5), in the scan under way (port_facts.h), with its reason and
// holders: called after the probe, before the ports are closed. The record
// stays as it is until the next call. A reason handed over here is told in
// the document and nowhere else: on Linux it is no longer written on
// standard error.
const PortFacts &TakePortFacts(const char *deviceName);

// Writes out everything printed to standard output and waits until it has
// reached its destination. Returns 0 when every byte got there, else the
// errno of the write that failed (ENOSPC for a full disk, or /dev/full).
int EndStandardOutput();
