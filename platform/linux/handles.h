// The Linux side's table of open handles.
//
// A HANDLE handed to the tool is a small index into this table (never 0 and
// never INVALID_HANDLE_VALUE), so a stale or foreign value is recognised and
// refused with ERROR_INVALID_HANDLE instead of reaching a random descriptor.
// CreateFileA and CloseHandle dispatch on the name and on the slot's kind, to
// the ports' open and close (serial_port.h) and the console's
// (console_input.h).
//
// The table grows as ports are opened, with no cap of its own: only the
// descriptors run out. It grows by chunks that never move, so that the
// handlers of the signals that end the program can walk it at any moment; a
// slot's kind is what they look at, and it is set last when a slot is taken
// and first when it is given back.
#pragma once

#include <termios.h>

#include <atomic>

#include "platform/platform.h"

enum HandleKind { kHandleFree = 0, kHandleTaken, kHandlePort, kHandleConsole };

struct HandleSlot {
  std::atomic<HandleKind> kind{kHandleFree};
  int fd = -1;
  COMMTIMEOUTS timeouts{};  // ports: what SetCommTimeouts stored (zero: none)
  bool portExclusive = false;  // ports: we set TIOCEXCL and clear it on close
  // Ports: the device is also our standard output or error (the user's own
  // terminal), whose queued output is ours and is not dropped at the close.
  bool portCarriesOurOutput = false;
  // Ports: the settings the port had when it was opened, put back when it is
  // closed. Console: the mode GetConsoleMode read, for SetConsoleMode.
  bool haveSavedTermios = false;
  termios savedTermios{};
};

// A free slot, taken (kHandleTaken) but not yet of any kind, and its handle
// in *handle; or nullptr (ERROR_NOT_ENOUGH_MEMORY set) when the table cannot
// grow. The caller fills it in and publishes it with PublishSlot.
HandleSlot *TakeSlot(HANDLE *handle);
void PublishSlot(HandleSlot *slot, HandleKind kind);
// TakeSlot and PublishSlot for a slot that holds just fd.
HANDLE NewHandle(HandleKind kind, int fd);
// The slot behind a handle, or nullptr (and ERROR_INVALID_HANDLE set) when the
// handle is not an open handle of that kind.
HandleSlot *SlotOf(HANDLE handle, HandleKind kind);
void FreeHandle(HANDLE handle);

// For the handlers of the signals that end the program: puts every open port
// back as it was found (its settings, and TIOCEXCL given up where we took
// it). The closes never run then; the kernel's own close would leave the
// port raw at our rate, and the flag on a terminal that another program
// keeps open, refusing every ordinary user's open after the program is gone.
// Async-signal-safe.
void RestoreOpenPorts();

// Raises the soft limit on open descriptors to the hard limit, so that every
// port the system lists can be held at once, as on Windows; a port is
// refused for lack of descriptors only beyond what the system allows.
void RaiseDescriptorLimit();
