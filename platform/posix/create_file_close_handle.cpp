// CreateFileA and CloseHandle: which open and close a name or a handle
// goes to. The one file that knows the console (console_input.h), the ports
// (port_side.h: the side opens them by its own rules) and the threads
// (threads.h); nothing includes it, so neither of them, nor the handle
// table, depends on the other.
#include <cstring>

#include "platform/platform.h"
#include "platform/port_name_length.h"
#include "platform/posix/console_input.h"
#include "platform/posix/handles.h"
#include "platform/posix/port_side.h"
#include "platform/posix/threads.h"

HANDLE CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                   DWORD, HANDLE) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (std::strcmp(fileName, "CONIN$") == 0) return OpenConsoleInput();
  // Device names are \\.\NAME; NAME is the device's path below /dev.
  const size_t prefixLength = kDevicePrefixLength;
  if (std::strncmp(fileName, kDevicePrefix, prefixLength) == 0) {
    return OpenPortDevice(fileName + prefixLength);
  }
  // The tool opens nothing else; plain paths are not part of the seam.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE handle) {
  const HandleKind kind = KindOf(handle);
  if (kind != kHandlePort && kind != kHandleConsole && kind != kHandleThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HandleSlot *slot = SlotOf(handle, kind);
  if (kind == kHandlePort) ClosePortDevice(slot);
  if (kind == kHandleConsole) CloseConsoleInput(slot);
  if (kind == kHandleThread) CloseThreadHandle(slot);
  FreeHandle(handle);
  return TRUE;
}
