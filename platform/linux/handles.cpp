#include "platform/linux/handles.h"

#include <cstring>

namespace {

constexpr int kMaxHandles = 256;
HandleSlot Slots[kMaxHandles];

// Device names are \\.\NAME; NAME is the device's path below /dev.
constexpr char kDevicePrefix[] = "\\\\.\\";

}  // namespace

HANDLE NewHandle(HandleKind kind, int fd) {
  for (int i = 0; i < kMaxHandles; i++) {
    if (Slots[i].kind == kHandleFree) {
      Slots[i] = HandleSlot{};
      Slots[i].kind = kind;
      Slots[i].fd = fd;
      return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(i + 1));
    }
  }
  SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return INVALID_HANDLE_VALUE;
}

HandleSlot *SlotOf(HANDLE handle, HandleKind kind) {
  const LONG_PTR index = reinterpret_cast<LONG_PTR>(handle) - 1;
  if (index < 0 || index >= kMaxHandles || Slots[index].kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &Slots[index];
}

void FreeHandle(HANDLE handle) {
  const LONG_PTR index = reinterpret_cast<LONG_PTR>(handle) - 1;
  if (index >= 0 && index < kMaxHandles) Slots[index] = HandleSlot{};
}

HANDLE CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                   DWORD, HANDLE) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (std::strcmp(fileName, "CONIN$") == 0) return OpenConsoleInput();
  const size_t prefixLength = sizeof kDevicePrefix - 1;
  if (std::strncmp(fileName, kDevicePrefix, prefixLength) == 0) {
    return OpenPortDevice(fileName + prefixLength);
  }
  // The tool opens nothing else; plain paths are not part of the seam.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE handle) {
  const LONG_PTR index = reinterpret_cast<LONG_PTR>(handle) - 1;
  if (index < 0 || index >= kMaxHandles || Slots[index].kind == kHandleFree) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HandleSlot *slot = &Slots[index];
  if (slot->kind == kHandlePort) ClosePortDevice(slot);
  if (slot->kind == kHandleConsole) CloseConsoleInput(slot);
  FreeHandle(handle);
  return TRUE;
}

void RestoreOpenPorts() {
  for (const HandleSlot &slot : Slots) {
    if (slot.kind == kHandlePort) PutPortBack(slot);
  }
}
