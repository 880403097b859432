// Serial line access: opening a port in the tool's one line format (the
// requested rate, 8 data bits, no parity, one stop bit) with its queue sizes
// and time-outs, and the raw blocking write and read the probe runs on.
//
// OpenComm acts on the record under PortCursor (it writes its handle);
// OpenAllComm is a walk of the list; ReopenCommFast works inside the probe's
// walk. A port is held exclusively from its open until it is closed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern const int32_t FirstBaudRate;   // 9600: every port's first open
extern const int32_t SecondBaudRate;  // 115200: the probe's one reopen

// The time-outs every port gets once it is open: a read of N bytes ends
// 100 ms after its last byte, or at 500 + N ms; a write of N bytes may take
// 100 + N ms. In COMMTIMEOUTS's order: ReadIntervalTimeout,
// ReadTotalTimeoutMultiplier, ReadTotalTimeoutConstant,
// WriteTotalTimeoutMultiplier, WriteTotalTimeoutConstant (the end-to-end
// scripts read them in that order, tests/e2e/lib/common.bash).
constexpr COMMTIMEOUTS kPortTimeouts = {100, 1, 500, 1, 100};

// The messages below go out with the table only: with --json
// (output_mode.h) standard output holds the document alone. "filure", with
// no line feed, is the tool's own output, which users and the tests match
// byte for byte: not a typo to correct. The two with the system's error
// number, each printed with its %d, follow it.
constexpr char kOpenFailedText[] = "filure";
constexpr char kStateFailedFormat[] = "GetCommState failed with error %d.\n";
constexpr char kWriteFailedFormat[] = "WriteComm failed with error %d.\n";

// 0 when opened and configured; 1 when the device cannot be opened ("filure"
// printed); 2 when its settings cannot be read (message with the reason);
// 3 when the new settings are refused (nothing printed).
int OpenComm(const char *deviceName, int32_t baudRate);
void OpenAllComm();
// The probe's one reopen of the port under PortCursor: "Fast" is the second
// rate, SecondBaudRate (115200), the record's outcome kept as OpenAllComm
// keeps it.
void ReopenCommFast();

// 0 when the platform reports the write done; 1 (message printed) on failure.
int WriteComm(HANDLE handle, const void *bytes, uint32_t count);
// The number of bytes placed at the start of buffer: 0..maxBytes.
uint32_t ReadComm(HANDLE handle, void *buffer, uint32_t maxBytes);
