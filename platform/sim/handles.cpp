// CreateFileA and CloseHandle on the simulated platform: a port by its
// device name (share mode 0: one handle at a time), the console's constant
// handle, and a thread's handle, closed only after its wait.
#include <cstring>

#include "platform/sim/world.h"

using sim::TheWorld;

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("CreateFileA(%s, 0x%X, %u, %s, %u, %u, %s)", fileName, access,
           shareMode, security ? "set" : "null", creation, flagsAndAttributes,
           templateFile ? "set" : "null");
  if (std::strcmp(fileName, "CONIN$") == 0) {
    TheWorld->consoleOpen = TheWorld->calls.back();
    if (TheWorld->consoleMissing) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return sim::kConsoleHandle;
  }
  sim::Port *port = sim::FindPort(fileName);
  if (port == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Share mode 0 on a serial port: one handle at a time, ours or another's.
  if (port->heldByOther || port->openCount > 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  port->openCount++;
  port->opens++;
  const LONG_PTR value = TheWorld->nextHandle++;
  TheWorld->handles[value] = sim::OpenPort{port, COMMTIMEOUTS{}};
  return reinterpret_cast<HANDLE>(value);
}

BOOL CloseHandle(HANDLE handle) {
  sim::WorldGuard guard(sim::WorldLock);
  const auto thread =
      TheWorld->threads.find(reinterpret_cast<LONG_PTR>(handle));
  if (thread != TheWorld->threads.end()) {
    sim::Log("CloseHandle(thread)");
    // The tool waits for every thread before it lets go of its handle.
    if (!thread->second->waited) {
      sim::Fault(__FILE__, __LINE__, "a thread's handle closed while it runs");
      thread->second->thread.join();
    }
    TheWorld->threads.erase(thread);
    return TRUE;
  }
  sim::Log("CloseHandle(%s)",
           handle == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE" : "port");
  if (handle == sim::kConsoleHandle) return TRUE;
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  open->port->openCount--;
  if (open->port->modem) open->port->modem->LineClosed(sim::Clock());
  TheWorld->handles.erase(reinterpret_cast<LONG_PTR>(handle));
  return TRUE;
}
