// The seam's calls of our own: what the tool needs of the system that Win32
// has no call for. Unlike platform.h this header is the same on every side,
// and each side implements it:
//   platform/windows/  port_facts.cpp, scan_report.cpp, console_output.cpp
//                      (the .exe)
//   platform/linux/    port_facts.cpp, scan_hooks.cpp, and
//                      platform/posix/console_output.cpp (the Linux binary)
//   platform/sim/      port_facts.cpp, console_output.cpp (scripted by the
//                      tests)
// The core calls them after each scan's probe, for --json and at its end;
// what they return is data, and the core words none of it itself.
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

// What the tool itself saw of the port it opens as deviceName, in the scan
// under way, which not every side sees for itself: the system's error for
// its last refused open (GetLastError() after CreateFileA; 0 when its last
// open worked) and whether its modem answered the AT test. The core tells
// every port of the list once, after the probe and before the document or
// the prompt (TellPortOutcomes, ports/port_list.h). Windows needs both for
// its report and its records; Linux sees them inside its own calls and
// notes nothing here.
void NotePortOutcome(const char *deviceName, unsigned long openError,
                     bool answeredAt);

// The scan is over: its table and prompt, or its document, are printed.
// The side tells on standard error, once standard output has reached its
// destination, what it knows of the scan that the table cannot say: why
// ports could not be opened, which port of a USB device is which, the USB
// modems without a port (with --json only what no record holds). Windows
// writes its report here (scan_report.cpp); Linux writes its own when the
// tool waits for its key (ReadConsoleInputA) and at exit, and does nothing
// here.
void EndScanReport();
