// The table of open handles of a POSIX side: a plain table of slots, each
// with its kind, its descriptor and, for a port, the side's record of it
// (port_side.h), its time-outs and what its reads and writes have seen
// (port_io.cpp). It knows nothing of what a port or the console does; the
// opens and closes behind CreateFileA and CloseHandle are in
// create_file_close_handle.cpp.
//
// A HANDLE handed to the tool is a small index into this table (never 0 and
// never INVALID_HANDLE_VALUE), so a stale or foreign value is recognised and
// refused with ERROR_INVALID_HANDLE instead of reaching a random descriptor.
// The table grows as ports are opened, with no cap of its own: only the
// descriptors run out.
//
// Several threads use it at once when every port is probed in parallel
// (threads.h): a lock orders the taking, publishing and freeing of slots and
// every look at a slot's kind. The rest of a slot belongs to the thread that
// holds its handle: a port's handle is used by one port's turn at a time.
#pragma once

#include <pthread.h>

#include <memory>

#include "platform/platform.h"

// What the side knows of a port (on Linux: platform/linux/port_identity.h).
// The shared layer keeps it with the port's handle and hands it back to the
// side (port_side.h); it never looks inside.
struct PortIdentity;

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
  // ports: the side's record of the port, as the open found it; shared, so
  // that the table frees it without knowing its type
  std::shared_ptr<const PortIdentity> port;
  bool lastWriteWasAtTest = false;  // ports: the last WriteFile's bytes
  bool heardSome = false;  // ports: a ReadFile since the open brought bytes
  bool askedDetails = false;   // ports: a WriteFile sent a --details query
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
