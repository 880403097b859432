// The Linux side's table of open handles.
//
// A HANDLE handed to the tool is a small index into this table (never 0 and
// never INVALID_HANDLE_VALUE), so a stale or foreign value is recognised and
// refused with ERROR_INVALID_HANDLE instead of reaching a random descriptor.
// CreateFileA and CloseHandle dispatch on the name and on the slot's kind.
#pragma once

#include <termios.h>

#include "platform/platform.h"

enum HandleKind { kHandleFree = 0, kHandlePort, kHandleConsole };

struct HandleSlot {
  HandleKind kind;
  int fd;
  COMMTIMEOUTS timeouts;  // ports: what SetCommTimeouts stored (zero: none)
  bool portExclusive;     // ports: we set TIOCEXCL and clear it on close
  // Ports: the settings the port had when it was opened, put back when it is
  // closed. Console: the mode GetConsoleMode read, for SetConsoleMode.
  bool haveSavedTermios;
  termios savedTermios;
};

// A free slot bound to fd, or INVALID_HANDLE_VALUE (ERROR_TOO_MANY_OPEN_FILES)
// when the table is full.
HANDLE NewHandle(HandleKind kind, int fd);
// The slot behind a handle, or nullptr (and ERROR_INVALID_HANDLE set) when the
// handle is not an open handle of that kind.
HandleSlot *SlotOf(HANDLE handle, HandleKind kind);
void FreeHandle(HANDLE handle);

// Per-kind open and close, used by CreateFileA and CloseHandle.
HANDLE OpenPortDevice(const char *kernelName);  // "ttyUSB0", "pts/3"
void ClosePortDevice(HandleSlot *slot);
// Puts an open port back as it was found, short of closing it: unsent output
// dropped, the saved settings restored, our TIOCEXCL given up.
// Async-signal-safe.
void PutPortBack(const HandleSlot &slot);
HANDLE OpenConsoleInput();
void CloseConsoleInput(HandleSlot *slot);
// For the handlers of the signals that end the program: puts every open port
// back as it was found (its settings, and TIOCEXCL given up where we took
// it). The closes never run then; the kernel's own close would leave the
// port raw at our rate, and the flag on a terminal that another program
// keeps open, refusing every ordinary user's open after the program is gone.
// Async-signal-safe.
void RestoreOpenPorts();

// errno to the Win32 code that GetLastError reports, and the last error.
DWORD Win32ErrorFromErrno(int err);
void SetLastErrorFromErrno(int err);
