#include "platform/linux/handles.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/linux/console_input.h"
#include "platform/linux/serial_port.h"

namespace {

static_assert(std::atomic<HandleKind>::is_always_lock_free,
              "a slot's kind is read by signal handlers");

// Chunk k holds kFirstChunkSlots << k slots and is allocated when the table
// first reaches it. The chunks together hold more handles than a process
// can have descriptors (an int), so the table never runs out before they do.
constexpr size_t kFirstChunkSlots = 64;
constexpr int kChunkCount = 32;
std::atomic<HandleSlot *> Chunks[kChunkCount];

// No slot below this index is free.
size_t FirstMaybeFree = 0;

// Device names are \\.\NAME; NAME is the device's path below /dev.
constexpr char kDevicePrefix[] = "\\\\.\\";

// The chunk that holds slot `index`, and the slot's place in it.
void Locate(size_t index, int *chunk, size_t *offset) {
  // Chunk k starts at kFirstChunkSlots * (2^k - 1).
  size_t units = index / kFirstChunkSlots + 1;
  int k = 0;
  while (units > 1) {
    units >>= 1;
    k++;
  }
  *chunk = k;
  *offset = index - kFirstChunkSlots * ((size_t(1) << k) - 1);
}

// The slot of a handle value that lies in an allocated chunk, else nullptr.
HandleSlot *SlotAt(HANDLE handle) {
  const LONG_PTR value = reinterpret_cast<LONG_PTR>(handle);
  if (value <= 0) return nullptr;
  int chunk = 0;
  size_t offset = 0;
  Locate(size_t(value - 1), &chunk, &offset);
  if (chunk >= kChunkCount) return nullptr;
  HandleSlot *slots = Chunks[chunk].load(std::memory_order_acquire);
  return slots != nullptr ? &slots[offset] : nullptr;
}

}  // namespace

HandleSlot *TakeSlot(HANDLE *handle) {
  for (size_t index = FirstMaybeFree;; index++) {
    int chunk = 0;
    size_t offset = 0;
    Locate(index, &chunk, &offset);
    if (chunk >= kChunkCount) break;
    HandleSlot *slots = Chunks[chunk].load(std::memory_order_relaxed);
    if (slots == nullptr) {
      slots = new (std::nothrow) HandleSlot[kFirstChunkSlots << chunk];
      if (slots == nullptr) break;
      // Published whole: a handler that finds the chunk finds its slots free.
      Chunks[chunk].store(slots, std::memory_order_release);
    }
    HandleSlot *slot = &slots[offset];
    if (slot->kind.load(std::memory_order_relaxed) == kHandleFree) {
      slot->kind.store(kHandleTaken, std::memory_order_relaxed);
      FirstMaybeFree = index + 1;
      *handle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(index + 1));
      return slot;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

void PublishSlot(HandleSlot *slot, HandleKind kind) {
  // Everything written into the slot before is seen by a handler that sees
  // the kind.
  slot->kind.store(kind, std::memory_order_release);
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
  HandleSlot *slot = SlotAt(handle);
  if (slot == nullptr || slot->kind.load(std::memory_order_relaxed) != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return slot;
}

void FreeHandle(HANDLE handle) {
  HandleSlot *slot = SlotAt(handle);
  if (slot == nullptr) return;
  // Out of the handlers' sight before its fields are cleared.
  slot->kind.store(kHandleTaken, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot->fd = -1;
  slot->timeouts = COMMTIMEOUTS{};
  slot->portExclusive = false;
  slot->portCarriesOurOutput = false;
  slot->haveSavedTermios = false;
  slot->savedTermios = termios{};
  slot->kind.store(kHandleFree, std::memory_order_relaxed);
  const size_t index = size_t(reinterpret_cast<LONG_PTR>(handle) - 1);
  if (index < FirstMaybeFree) FirstMaybeFree = index;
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
  HandleSlot *slot = SlotAt(handle);
  const HandleKind kind = slot != nullptr
                              ? slot->kind.load(std::memory_order_relaxed)
                              : kHandleFree;
  if (kind != kHandlePort && kind != kHandleConsole) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (kind == kHandlePort) ClosePortDevice(slot);
  if (kind == kHandleConsole) CloseConsoleInput(slot);
  FreeHandle(handle);
  return TRUE;
}

void RestoreOpenPorts() {
  // Chunks are allocated in order: the first missing one ends the table.
  for (int chunk = 0; chunk < kChunkCount; chunk++) {
    const HandleSlot *slots = Chunks[chunk].load(std::memory_order_acquire);
    if (slots == nullptr) return;
    for (size_t i = 0; i < kFirstChunkSlots << chunk; i++) {
      if (slots[i].kind.load(std::memory_order_acquire) == kHandlePort) {
        PutPortBack(slots[i]);
      }
    }
  }
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
    return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  // An unlimited hard limit is more than the kernel hands out: its ceiling
  // is fs.nr_open.
  std::FILE *ceiling = std::fopen("/proc/sys/fs/nr_open", "re");
  if (ceiling == nullptr) return;
  unsigned long long most = 0;
  if (std::fscanf(ceiling, "%llu", &most) == 1 && most > limit.rlim_cur &&
      most < limit.rlim_max) {
    raised.rlim_cur = rlim_t(most);
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  std::fclose(ceiling);
}
