// The Linux side's table of open handles: a plain table of slots, each with
// its kind, its descriptor and, for a port, its record (port_identity.h),
// its time-outs and whether its last write was the AT test
// (serial_port.cpp). It knows nothing
// of what a port or the console does; the opens and closes behind
// CreateFileA and CloseHandle are in create_file_close_handle.cpp.
//
// A HANDLE handed to the tool is a small index into this table (never 0 and
// never INVALID_HANDLE_VALUE), so a stale or foreign value is recognised and
// refused with ERROR_INVALID_HANDLE instead of reaching a random descriptor.
// The table grows as ports are opened, with no cap of its own: only the
// descriptors run out.
//
// Several threads use it at once when every port is probed at the same time
// (threads.h): a lock orders the taking, publishing and freeing of slots and
// every look at a slot's kind. The rest of a slot belongs to the thread that
// holds its handle: a port's handle is used by one port's turn at a time.
#pragma once

#include <pthread.h>

#include "platform/linux/port_identity.h"
#include "platform/platform.h"

enum HandleKind {
  kHandleFree = 0,
  kHandleTaken,
  kHandlePort,
  kHandleConsole,
  kHandleThread
};

struct HandleSlot {
  HandleKind kind = kHandleFree;
  int fd = -1;
  COMMTIMEOUTS timeouts{};  // ports: what SetCommTimeouts stored (zero: none)
  PortIdentity port{};      // ports: the port's record, as the open found it
  bool lastWriteWasAtTest = false;  // ports: the last WriteFile's bytes
  bool heardSome = false;  // ports: a ReadFile since the open brought bytes
  pthread_t thread{};          // threads: the POSIX thread
  bool threadRunning = false;  // threads: started and not yet waited for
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
// The kind of the slot behind a handle; kHandleFree for a value that is no
// handle of the table.
HandleKind KindOf(HANDLE handle);
void FreeHandle(HANDLE handle);
