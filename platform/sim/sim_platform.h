// The simulated platform: the same operations as platform/platform.h, over a
// world that each test scripts - registry values, serial ports with modems
// behind them, console key presses - on a virtual clock that only Sleep,
// reads and writes move, so no test waits in real time. Every platform call
// is logged with its arguments, and everything the tool prints is captured.
// This header is what a test scripts and reads; the calls themselves are in
// one file per group, as each side has them (platform/sim/world.h lists
// them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "modem/modem_model.h"
#include "platform/beyond_win32.h"
#include "platform/platform.h"

namespace sim {

// A fresh world: no registry key values, no ports, no keys, no threads,
// clock at 0. The tool's global state is put back as a new process has it
// (table output, one port after another, no port list, printing to standard
// output, the console not yet opened), so a test sees the same world
// whichever tests ran before it.
void Reset();

// ---- registry ----
void AddRegistryValue(const std::string &name, const std::string &data);
void RemoveRegistryValue(size_t index);
void SetRegistryKeyMissing();
// RegEnumValueA fails with `code` at `index` (and every index after it).
void SetRegistryErrorAt(DWORD index, LONG code);

// ---- serial ports ----
struct Port {
  std::string deviceName;             // \\.\COM3
  bool heldByOther = false;           // CreateFileA fails, ERROR_ACCESS_DENIED
  DWORD getCommStateError = 0;        // nonzero: GetCommState fails with it
  std::set<DWORD> refusedRates;       // SetCommState refuses these rates
  DWORD writeError = 0;               // nonzero: WriteFile fails with it
  bool shortWrites = false;           // WriteFile succeeds with one byte sent
  DCB dcb{};                          // the port's current settings
  std::vector<DCB> dcbsSet;           // every DCB SetCommState was given
  std::unique_ptr<ModemModel> modem;  // null: nothing on the line
  int openCount = 0;                  // handles open now
  int opens = 0;                      // successful CreateFileA calls
  // Nonzero: output held back (flow control) this many ms before a write's
  // bytes leave; past the write's time-out it ends there with nothing sent.
  int64_t writeStallMs = 0;
  // What TakePortFacts hands out for it (platform/port_facts.h): AddPort
  // gives it its name and its device name as the path opened, and nothing
  // else, as on Windows; a test scripts the rest.
  PortFacts facts;
};
// A port answering to \\.\name, with the modem of that persona ("" for none).
Port &AddPort(const std::string &name, const std::string &persona = "");
Port *FindPort(const std::string &deviceName);
// Port handles open now, over all ports.
size_t OpenHandles();
// The settings every simulated port reports before the tool changes them:
// deliberately unlike the tool's own, so that a stray change shows (the
// flow control, the DTR and RTS control and abort-on-error included, each
// the other way from what the tool sets).
DCB InitialDcb();

// ---- console ----
void QueueKey(char character, WORD virtualKey = 0, DWORD controlState = 0);
void QueueKeyUp(char character, WORD virtualKey = 0);
void QueueRecord(const INPUT_RECORD &record);
void SetConsoleMissing();  // CONIN$ cannot be opened and reads fail
// Runs fn once, when the tool reads the next input record (the prompt is up).
void AtNextKey(std::function<void()> fn);
// How the tool opened the console since Reset ("" if it did not): it does
// so once per process, and Reset stands for a new process.
const std::string &ConsoleOpenCall();
// Keys left unread.
size_t KeysLeft();

// ---- threads ----
// CreateThread fails (ERROR_NOT_ENOUGH_MEMORY) from its index-th call on,
// counted from 0 since Reset.
void FailThreadsFrom(DWORD index);
// Thread handles not yet closed.
size_t ThreadHandles();

// ---- clock, log, output ----
// The calling thread's virtual time. Each thread the tool creates runs on a
// timeline of its own from its creator's time; waiting for it brings the
// waiter's clock up to the thread's end. So after a scan of ports side by
// side the clock stands at the end of the slowest, not at the sum.
int64_t Now();
const std::vector<std::string> &Calls();
// Calls whose text begins with prefix, e.g. "WriteFile".
std::vector<std::string> CallsOf(const std::string &prefix);

// Runs the tool's main with its standard output captured; returns what it
// printed. Reports a fault if main does not return 0.
std::string RunTool();
// The same with the given arguments after the program's name.
std::string RunTool(const std::vector<std::string> &arguments);
// A run of main whatever its status: the status, and what it printed to
// standard output and to standard error.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};
ToolRun RunToolForStatus(const std::vector<std::string> &arguments);
// Standard output goes to /dev/full, which refuses every write (ENOSPC),
// until the next Reset: what a run prints to it is then empty.
void OutputToFullDevice();
// Captures what fn prints to standard output.
std::string Capture(const std::function<void()> &fn);

// ---- faults ----
// A fault of the world or of the tool that the simulated platform itself
// sees: a persona that does not exist, a read that could wait forever, main
// not returning 0. The tests report it as a failure of the running test
// (tests/sim_faults.cpp installs that); with no reporter installed, as in the
// fuzz programs, the message goes to standard error and the program aborts,
// which the fuzzer reports with the input that caused it.
using FaultReporter = void (*)(const char *file, int line,
                               const std::string &message);
// Installs reporter; returns the one it replaces.
FaultReporter SetFaultReporter(FaultReporter reporter);

}  // namespace sim
