#include "platform/posix/handles.h"

#include <mutex>

#include "platform/posix/stable_chunks.h"

namespace {

StableChunks<HandleSlot> Slots;

// Orders the slots' kinds and FirstMaybeFree among threads.
std::mutex SlotsLock;

// No slot below this index is free.
size_t FirstMaybeFree = 0;

// The slot of a handle value that lies in an allocated chunk, else nullptr.
HandleSlot *SlotAt(HANDLE handle) {
  const LONG_PTR value = reinterpret_cast<LONG_PTR>(handle);
  if (value <= 0) return nullptr;
  return Slots.Find(size_t(value - 1));
}

}  // namespace

HandleSlot *TakeSlot(HANDLE *handle) {
  const std::lock_guard<std::mutex> guard(SlotsLock);
  for (size_t index = FirstMaybeFree;; index++) {
    HandleSlot *slot = Slots.Make(index);
    if (slot == nullptr) break;
    if (slot->kind == kHandleFree) {
      slot->kind = kHandleTaken;
      FirstMaybeFree = index + 1;
      *handle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(index + 1));
      return slot;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

void PublishSlot(HandleSlot *slot, HandleKind kind) {
  const std::lock_guard<std::mutex> guard(SlotsLock);
  slot->kind = kind;
}

HANDLE NewHandle(HandleKind kind, int fd) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleSlot *slot = TakeSlot(&handle);
  if (slot == nullptr) return INVALID_HANDLE_VALUE;
  slot->fd = fd;
  PublishSlot(slot, kind);
  return handle;
}

HandleSlot *SlotOf(HANDLE handle, HandleKind kind) {
  const std::lock_guard<std::mutex> guard(SlotsLock);
  HandleSlot *slot = SlotAt(handle);
  if (slot == nullptr || slot->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return slot;
}

HandleKind KindOf(HANDLE handle) {
  const std::lock_guard<std::mutex> guard(SlotsLock);
  const HandleSlot *slot = SlotAt(handle);
  return slot != nullptr ? slot->kind : kHandleFree;
}

void FreeHandle(HANDLE handle) {
  const std::lock_guard<std::mutex> guard(SlotsLock);
  HandleSlot *slot = SlotAt(handle);
  if (slot == nullptr) return;
  *slot = HandleSlot{};
  const size_t index = size_t(reinterpret_cast<LONG_PTR>(handle) - 1);
  if (index < FirstMaybeFree) FirstMaybeFree = index;
}
