// The tool's threads on the simulated platform: real threads, each on a
// virtual timeline of its own, with its own last error; Sleep moves the
// calling thread's clock.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/sim/world.h"

namespace sim {

void FailThreadsFrom(DWORD index) { TheWorld->threadsFailFrom = index; }
size_t ThreadHandles() { return TheWorld->threads.size(); }

}  // namespace sim

using sim::TheWorld;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("CreateThread(%s, %zu, 0x%X, %s)", security ? "set" : "null",
           static_cast<size_t>(stackSize), creationFlags,
           threadId ? "set" : "null");
  if (TheWorld->threadsCreated++ >= TheWorld->threadsFailFrom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto thread = std::make_unique<sim::SimThread>();
  sim::SimThread *own = thread.get();
  own->now = sim::Clock();
  // It starts at once and makes its first call into the world once this
  // call has let go of the lock.
  own->thread = std::thread([own, routine, parameter] {
    sim::CurrentThread = own;
    routine(parameter);
  });
  const LONG_PTR value = TheWorld->nextHandle++;
  TheWorld->threads[value] = std::move(thread);
  return reinterpret_cast<HANDLE>(value);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::unique_lock<std::recursive_mutex> lock(sim::WorldLock);
  const auto found = TheWorld->threads.find(reinterpret_cast<LONG_PTR>(handle));
  if (found == TheWorld->threads.end()) {
    sim::Log("WaitForSingleObject(%u): no thread to wait for", milliseconds);
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (found->second->waited) return WAIT_OBJECT_0;
  if (milliseconds != INFINITE) {
    sim::Fault(__FILE__, __LINE__, "a wait for a thread with a time limit");
  }
  sim::SimThread *thread = found->second.get();
  // The thread needs the world to finish: wait for it without the lock.
  lock.unlock();
  thread->thread.join();
  lock.lock();
  thread->waited = true;
  sim::Clock() = std::max(sim::Clock(), thread->now);
  sim::Log("WaitForSingleObject(%u) until %lld", milliseconds,
           static_cast<long long>(sim::Clock()));
  return WAIT_OBJECT_0;
}

DWORD GetLastError(void) {
  sim::WorldGuard guard(sim::WorldLock);
  return sim::CurrentThread != nullptr ? sim::CurrentThread->lastError
                                       : TheWorld->lastError;
}
void SetLastError(DWORD code) {
  sim::WorldGuard guard(sim::WorldLock);
  (sim::CurrentThread != nullptr ? sim::CurrentThread->lastError
                                 : TheWorld->lastError) = code;
}

void Sleep(DWORD milliseconds) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("Sleep(%u)", milliseconds);
  sim::Clock() += milliseconds;
}
