// The simulated platform's world, shared by its files (platform/sim/*.cpp)
// and by nothing else: the state every call reads and changes, the one lock
// over it, the clocks of the test's thread and of the tool's threads, the
// log of calls and the faults it sees. Each file implements one group of
// calls over it, as each side does behind platform/platform.h:
//   world.cpp           Reset, the clock, the log, the faults
//   registry.cpp        the SerialComm key and its values
//   handles.cpp         CreateFileA, CloseHandle (ports, the console, threads)
//   serial_port.cpp     the ports: their state, time-outs, reads and writes
//   console.cpp         the console's modes and its queue of keys
//   threads.cpp         CreateThread, WaitForSingleObject, the last error,
//                       Sleep
//   tick_count.cpp      GetTickCount, from the calling thread's clock
//   port_facts.cpp      TakePortFacts (platform/beyond_win32.h)
//   console_output.cpp  running the tool with its output caught, and
//                       EndStandardOutput
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace sim {

struct RegistryValue {
  std::string name;
  std::string data;
};

struct OpenPort {
  Port *port;
  COMMTIMEOUTS timeouts;
};

// A thread of the tool's. Each runs on a virtual timeline of its own, which
// starts at its creator's time: ports probed side by side wait at the same
// time, so their waits overlap instead of adding up, and how the real
// threads happen to interleave changes no time. A wait for the thread moves
// the waiter's clock to the thread's end, if that is later.
struct SimThread {
  std::thread thread;
  int64_t now = 0;
  DWORD lastError = 0;
  bool waited = false;
};

struct World {
  std::vector<RegistryValue> values;
  bool keyMissing = false;
  bool keyOpen = false;
  DWORD errorIndex = 0xFFFFFFFFu;
  LONG errorCode = 0;

  std::vector<std::unique_ptr<Port>> ports;
  std::map<LONG_PTR, OpenPort> handles;
  LONG_PTR nextHandle = 0x100;

  std::deque<INPUT_RECORD> keys;
  bool consoleMissing = false;
  std::string consoleOpen;  // the call that opened the console, if one did
  std::function<void()> atNextKey;
  DWORD consoleMode = 0x7;

  bool outputFull = false;

  std::map<LONG_PTR, std::unique_ptr<SimThread>> threads;
  DWORD threadsFailFrom = 0xFFFFFFFFu;
  DWORD threadsCreated = 0;

  // The clock and the last error of the test's own thread (the tool's main
  // thread); every other thread of the tool has its own in its SimThread.
  int64_t now = 0;
  DWORD lastError = 0;
  std::vector<std::string> calls;

  // What the tool told of each port at the end of the scan under way
  // (NotePortOutcome): its device name and whether it answered AT; and
  // whether a record of the scan went into a document (TakePortFacts).
  std::vector<std::pair<std::string, bool>> outcomes;
  bool documented = false;
};

extern World *TheWorld;  // lives for the whole test run

// Every call into the world holds this: the tool's threads call in at the
// same time. Recursive, since a call may make another (SetLastError).
extern std::recursive_mutex WorldLock;
using WorldGuard = std::lock_guard<std::recursive_mutex>;

// The calling thread, when it is one that the tool created; null on the
// test's own thread.
extern thread_local SimThread *CurrentThread;

// The calling thread's virtual clock.
int64_t &Clock();

// The console handle is a constant: the tool keeps it until Reset.
const HANDLE kConsoleHandle = reinterpret_cast<HANDLE>(LONG_PTR{0x42});

// The open port a handle stands for; null for any other value.
OpenPort *PortOf(HANDLE handle);

// Reports a fault through the installed reporter, or ends the program.
void Fault(const char *file, int line, const std::string &message);

// Adds a line to the log of calls (Calls, CallsOf), printf-style.
void Log(const char *format, ...);

}  // namespace sim
