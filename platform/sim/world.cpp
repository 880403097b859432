// The simulated world itself: its state made afresh (Reset), the clocks,
// the log of calls and the faults (world.h).
#include "platform/sim/world.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/arguments.h"
#include "console/console_key.h"
#include "console/output_mode.h"
#include "console/turn_output.h"
#include "ports/port_list.h"

namespace sim {

World *TheWorld = new World;
std::recursive_mutex WorldLock;
thread_local SimThread *CurrentThread = nullptr;

namespace {

FaultReporter Reporter = nullptr;

}  // namespace

void Fault(const char *file, int line, const std::string &message) {
  if (Reporter != nullptr) {
    Reporter(file, line, message);
    return;
  }
  std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
  std::abort();
}

int64_t &Clock() {
  return CurrentThread != nullptr ? CurrentThread->now : TheWorld->now;
}

void Log(const char *format, ...) {
  WorldGuard guard(WorldLock);
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  TheWorld->calls.push_back(line);
}

void Reset() {
  WorldGuard guard(WorldLock);
  for (auto &entry : TheWorld->threads) {
    if (entry.second->thread.joinable()) {
      Fault(__FILE__, __LINE__, "a thread of the tool was never waited for");
      entry.second->thread.join();
    }
  }
  World *fresh = new World;
  std::swap(fresh, TheWorld);
  delete fresh;
  // The tool's own state as a process starts with it, whatever the last
  // test left: the options of the command line, no port list, the test's
  // thread printing to standard output, the console not yet opened.
  ChosenOutput = OutputMode::kTable;
  ProbeInParallel = 0;
  DetailsAsked = 0;
  FreeCommPorts();
  PortCursor = nullptr;
  PrintInto(nullptr);
  ConsoleInput = INVALID_HANDLE_VALUE;
}

int64_t Now() {
  WorldGuard guard(WorldLock);
  return Clock();
}
const std::vector<std::string> &Calls() { return TheWorld->calls; }

std::vector<std::string> CallsOf(const std::string &prefix) {
  std::vector<std::string> found;
  for (const std::string &call : TheWorld->calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

FaultReporter SetFaultReporter(FaultReporter reporter) {
  const FaultReporter previous = Reporter;
  Reporter = reporter;
  return previous;
}

}  // namespace sim
