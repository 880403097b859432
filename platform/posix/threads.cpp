#include "platform/posix/threads.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <new>

#include "platform/platform.h"
#include "platform/posix/errors.h"

namespace {

struct ThreadStart {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

void *RunRoutine(void *parameter) {
  const ThreadStart start = *static_cast<ThreadStart *>(parameter);
  delete static_cast<ThreadStart *>(parameter);
  start.routine(start.parameter);
  return nullptr;
}

// The stack asked for, as POSIX takes it: whole pages, no less than
// PTHREAD_STACK_MIN.
size_t StackBytes(SIZE_T asked) {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t pageBytes = page > 0 ? size_t(page) : 4096;
  size_t bytes = asked < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN)
                                                   : size_t(asked);
  return (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  if (routine == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ThreadStart *start = new (std::nothrow) ThreadStart;
  if (start == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  start->routine = routine;
  start->parameter = parameter;
  HANDLE handle = nullptr;
  HandleSlot *slot = TakeSlot(&handle);
  if (slot == nullptr) {
    delete start;  // TakeSlot has set the reason
    return nullptr;
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A smaller stack than asked for is refused; the system's default is kept.
  pthread_attr_setstacksize(&attributes, StackBytes(stackSize));
  // The new thread starts with every signal blocked: it inherits the mask
  // of its creator at the moment of creation.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int failed =
      pthread_create(&slot->thread, &attributes, RunRoutine, start);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete start;
    FreeHandle(handle);
    SetLastErrorFromErrno(failed);
    return nullptr;
  }
  slot->threadRunning = true;
  PublishSlot(slot, kHandleThread);
  if (threadId != nullptr) {
    *threadId = DWORD(reinterpret_cast<LONG_PTR>(handle));
  }
  return handle;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  HandleSlot *slot = SlotOf(handle, kHandleThread);
  if (slot == nullptr) return WAIT_FAILED;
  // Ended and waited for already: a thread stays ended, as on Windows.
  if (!slot->threadRunning) return WAIT_OBJECT_0;
  // The tool waits for its threads to end, and for nothing else.
  if (milliseconds != INFINITE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  const int failed = pthread_join(slot->thread, nullptr);
  if (failed != 0) {
    SetLastErrorFromErrno(failed);
    return WAIT_FAILED;
  }
  slot->threadRunning = false;
  return WAIT_OBJECT_0;
}

void CloseThreadHandle(HandleSlot *slot) {
  if (slot->threadRunning) pthread_detach(slot->thread);
  slot->threadRunning = false;
}
