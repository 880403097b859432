#include "platform/sim/sim_platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "console/arguments.h"
#include "console/console_key.h"
#include "console/output_mode.h"
#include "console/turn_output.h"
#include "platform/comm_timeouts.h"
#include "ports/port_list.h"

int SmsprobeMain(int argc, char **argv);

namespace sim {
namespace {

FaultReporter Reporter = nullptr;

// Reports a fault through the installed reporter, or ends the program.
void Fault(const char *file, int line, const std::string &message) {
  if (Reporter != nullptr) {
    Reporter(file, line, message);
    return;
  }
  std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
  std::abort();
}

constexpr char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";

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
};

World *TheWorld = new World;  // lives for the whole test run

// Every call into the world holds this: the tool's threads call in at the
// same time. Recursive, since a call may make another (SetLastError).
std::recursive_mutex WorldLock;
using WorldGuard = std::lock_guard<std::recursive_mutex>;

// The calling thread, when it is one that the tool created; null on the
// test's own thread.
thread_local SimThread *CurrentThread = nullptr;

// The calling thread's virtual clock.
int64_t &Clock() {
  return CurrentThread != nullptr ? CurrentThread->now : TheWorld->now;
}
// The console handle is a constant: the tool keeps it until Reset.
const HANDLE kConsoleHandle = reinterpret_cast<HANDLE>(LONG_PTR{0x42});
const HKEY kSerialCommHandle = reinterpret_cast<HKEY>(LONG_PTR{0x77});

void Log(const char *format, ...) {
  WorldGuard guard(WorldLock);
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  TheWorld->calls.push_back(line);
}

std::string Printable(const void *bytes, DWORD count) {
  std::string text;
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  for (DWORD i = 0; i < count; i++) {
    if (p[i] == '\r') {
      text += "\\r";
    } else if (p[i] < 0x20 || p[i] >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", p[i]);
      text += hex;
    } else {
      text += static_cast<char>(p[i]);
    }
  }
  return text;
}

OpenPort *PortOf(HANDLE handle) {
  auto found = TheWorld->handles.find(reinterpret_cast<LONG_PTR>(handle));
  return found == TheWorld->handles.end() ? nullptr : &found->second;
}

}  // namespace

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
  ProbeAtOnce = 0;
  DetailsAsked = 0;
  FreeCommPorts();
  PortCursor = nullptr;
  PrintInto(nullptr);
  ConsoleInput = INVALID_HANDLE_VALUE;
}

void AddRegistryValue(const std::string &name, const std::string &data) {
  TheWorld->values.push_back({name, data});
}
void RemoveRegistryValue(size_t index) {
  TheWorld->values.erase(TheWorld->values.begin() + static_cast<long>(index));
}
void SetRegistryKeyMissing() { TheWorld->keyMissing = true; }
void SetRegistryErrorAt(DWORD index, LONG code) {
  TheWorld->errorIndex = index;
  TheWorld->errorCode = code;
}

DCB InitialDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 1200;
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fErrorChar = 1;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ErrorChar = '?';
  dcb.EofChar = 0x1A;
  dcb.EvtChar = '\n';
  return dcb;
}

Port &AddPort(const std::string &name, const std::string &persona) {
  auto port = std::make_unique<Port>();
  port->deviceName = "\\\\.\\" + name;
  port->dcb = InitialDcb();
  if (!persona.empty()) {
    const ModemPersona *found = FindPersona(persona);
    if (found == nullptr) {
      Fault(__FILE__, __LINE__, "no modem persona " + persona);
    }
    if (found != nullptr) port->modem = std::make_unique<ModemModel>(*found);
  }
  TheWorld->ports.push_back(std::move(port));
  return *TheWorld->ports.back();
}

Port *FindPort(const std::string &deviceName) {
  for (auto &port : TheWorld->ports) {
    if (port->deviceName == deviceName) return port.get();
  }
  return nullptr;
}

void QueueKey(char character, WORD virtualKey, DWORD controlState) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.AsciiChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlState;
  TheWorld->keys.push_back(record);
}

void QueueKeyUp(char character, WORD virtualKey) {
  QueueKey(character, virtualKey);
  TheWorld->keys.back().Event.KeyEvent.bKeyDown = FALSE;
}

void QueueRecord(const INPUT_RECORD &record) {
  TheWorld->keys.push_back(record);
}
void SetConsoleMissing() { TheWorld->consoleMissing = true; }
void AtNextKey(std::function<void()> fn) {
  TheWorld->atNextKey = std::move(fn);
}
const std::string &ConsoleOpenCall() { return TheWorld->consoleOpen; }
size_t KeysLeft() { return TheWorld->keys.size(); }
size_t OpenHandles() { return TheWorld->handles.size(); }

void FailThreadsFrom(DWORD index) { TheWorld->threadsFailFrom = index; }
size_t ThreadHandles() { return TheWorld->threads.size(); }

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

namespace {

// What fn prints to STREAM, caught at its descriptor, which points at a
// temporary file meanwhile; the stream itself stays the C library's (only
// glibc lets it be swapped, and its bytes are the same either way).
std::string CaptureStream(FILE *stream, const std::function<void()> &fn) {
  const int descriptor = fileno(stream);
  fflush(stream);
  const bool full = stream == stdout && TheWorld->outputFull;
  FILE *file = full ? fopen("/dev/full", "w+") : tmpfile();
  const int saved = dup(descriptor);
  if (file == nullptr || saved < 0 || dup2(fileno(file), descriptor) < 0) {
    Fault(__FILE__, __LINE__, "an output stream cannot be captured");
    if (file != nullptr) fclose(file);
    if (saved >= 0) close(saved);
    return std::string();
  }
  fn();
  fflush(stream);
  // A refused write leaves its mark on the stream, not only on this run.
  clearerr(stream);
  dup2(saved, descriptor);
  close(saved);
  std::string captured;
  if (full) {  // /dev/full reads as endless zero bytes
    fclose(file);
    return captured;
  }
  rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    captured.append(buffer, got);
  }
  fclose(file);
  return captured;
}

int CallMain(const std::vector<std::string> &arguments) {
  std::vector<std::string> texts{"smsprobe"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return SmsprobeMain(static_cast<int>(texts.size()), argv.data());
}

}  // namespace

std::string Capture(const std::function<void()> &fn) {
  return CaptureStream(stdout, fn);
}

std::string RunTool() { return RunTool({}); }

std::string RunTool(const std::vector<std::string> &arguments) {
  return Capture([&arguments] {
    const int status = CallMain(arguments);
    if (status != 0) {
      Fault(__FILE__, __LINE__,
            "the tool's main returned " + std::to_string(status));
    }
  });
}

void OutputToFullDevice() { TheWorld->outputFull = true; }

ToolRun RunToolForStatus(const std::vector<std::string> &arguments) {
  ToolRun run{};
  run.err = CaptureStream(stderr, [&run, &arguments] {
    run.out = Capture([&run, &arguments] { run.status = CallMain(arguments); });
  });
  return run;
}

FaultReporter SetFaultReporter(FaultReporter reporter) {
  const FaultReporter previous = Reporter;
  Reporter = reporter;
  return previous;
}

}  // namespace sim

using sim::TheWorld;

// ---- registry ----

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                      PHKEY result) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegOpenKeyExA(%s, %s, %u, 0x%X)",
           key == HKEY_LOCAL_MACHINE ? "HKLM" : "?", subKey, options, access);
  if (key != HKEY_LOCAL_MACHINE ||
      std::strcmp(subKey, sim::kSerialCommKey) != 0 || TheWorld->keyMissing) {
    return ERROR_FILE_NOT_FOUND;
  }
  TheWorld->keyOpen = true;
  *result = sim::kSerialCommHandle;
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName,
                      LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegEnumValueA(%u, name=%u, reserved=%s, type=%s, data=%u)", index,
           *valueNameSize, reserved ? "set" : "null", type ? "set" : "null",
           *dataSize);
  if (key != sim::kSerialCommHandle || !TheWorld->keyOpen) {
    return ERROR_INVALID_HANDLE;
  }
  if (index >= TheWorld->errorIndex) return TheWorld->errorCode;
  if (index >= TheWorld->values.size()) return ERROR_NO_MORE_ITEMS;
  const sim::RegistryValue &value = TheWorld->values[index];
  if (value.name.size() + 1 > *valueNameSize ||
      value.data.size() + 1 > *dataSize) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(valueName, value.name.c_str(), value.name.size() + 1);
  std::memcpy(data, value.data.c_str(), value.data.size() + 1);
  *valueNameSize = static_cast<DWORD>(value.name.size());
  *dataSize = static_cast<DWORD>(value.data.size() + 1);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegCloseKey");
  if (key != sim::kSerialCommHandle || !TheWorld->keyOpen) {
    return ERROR_INVALID_HANDLE;
  }
  TheWorld->keyOpen = false;
  return ERROR_SUCCESS;
}

// ---- handles ----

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

// ---- threads ----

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

// ---- serial ports ----

BOOL GetCommState(HANDLE handle, LPDCB dcb) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("GetCommState");
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (open->port->getCommStateError != 0) {
    SetLastError(open->port->getCommStateError);
    return FALSE;
  }
  *dcb = open->port->dcb;
  return TRUE;
}

BOOL SetCommState(HANDLE handle, LPDCB dcb) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("SetCommState(%u, %u, %u, %u)", dcb->BaudRate, dcb->ByteSize,
           dcb->Parity, dcb->StopBits);
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  open->port->dcbsSet.push_back(*dcb);
  if (open->port->refusedRates.count(dcb->BaudRate) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  open->port->dcb = *dcb;
  if (open->port->modem) {
    open->port->modem->LineOpened(sim::Clock(), dcb->BaudRate);
  }
  return TRUE;
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("SetupComm(%u, %u)", inQueue, outQueue);
  return sim::PortOf(handle) != nullptr;
}

BOOL SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("SetCommTimeouts(%u, %u, %u, %u, %u)", timeouts->ReadIntervalTimeout,
           timeouts->ReadTotalTimeoutMultiplier,
           timeouts->ReadTotalTimeoutConstant,
           timeouts->WriteTotalTimeoutMultiplier,
           timeouts->WriteTotalTimeoutConstant);
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  open->timeouts = *timeouts;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("WriteFile(%s, %u, %s) at %lld",
           sim::Printable(buffer, toWrite).c_str(), toWrite,
           overlapped ? "overlapped" : "null",
           static_cast<long long>(sim::Clock()));
  if (written != nullptr) *written = 0;
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (open->port->writeError != 0) {
    SetLastError(open->port->writeError);
    return FALSE;
  }
  if (open->port->writeStallMs > 0) {
    const int64_t allowance = WriteAllowance(open->timeouts, toWrite);
    if (open->port->writeStallMs > allowance) {
      // Timed out: reported done, as Windows does, with nothing sent.
      sim::Clock() += allowance;
      return TRUE;
    }
    sim::Clock() += open->port->writeStallMs;
  }
  const DWORD sent = open->port->shortWrites && toWrite > 1 ? 1 : toWrite;
  if (open->port->modem) {
    open->port->modem->HostSent(static_cast<const char *>(buffer), sent,
                                sim::Clock(), open->port->dcb.BaudRate);
  }
  if (written != nullptr) *written = sent;
  return TRUE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD received,
              LPOVERLAPPED overlapped) {
  sim::WorldGuard guard(sim::WorldLock);
  *received = 0;
  const int64_t start = sim::Clock();
  sim::OpenPort *open = sim::PortOf(handle);
  if (open == nullptr) {
    sim::Log("ReadFile(%u) at %lld: invalid handle", toRead,
             static_cast<long long>(start));
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ModemModel *modem = open->port->modem.get();
  char *out = static_cast<char *>(buffer);
  DWORD got = 0;
  int64_t lastByte = start;
  while (got < toRead) {
    const int64_t deadline =
        ReadDeadline(open->timeouts, toRead, start, got, lastByte);
    const int64_t due = modem ? modem->NextOutputTime() : kNoModemOutput;
    if (due <= sim::Clock()) {
      const std::string bytes = modem->TakeOutput(sim::Clock(), toRead - got);
      std::memcpy(out + got, bytes.data(), bytes.size());
      got += static_cast<DWORD>(bytes.size());
      lastByte = sim::Clock();
      if (bytes.empty()) break;  // a model that promises and gives nothing
      continue;
    }
    // Nothing coming counts as later than any deadline, the lack of one
    // included.
    if (due > deadline || due == kNoModemOutput) {
      // A read with no deadline and nothing coming would hang the tool.
      if (deadline == kNoDeadline) {
        sim::Fault(__FILE__, __LINE__, "ReadFile would wait forever");
      }
      if (deadline != kNoDeadline && deadline > sim::Clock()) {
        sim::Clock() = deadline;
      }
      break;
    }
    sim::Clock() = due;
  }
  *received = got;
  sim::Log("ReadFile(%u, %s) at %lld: %s, until %lld", toRead,
           overlapped ? "overlapped" : "null", static_cast<long long>(start),
           sim::Printable(buffer, got).c_str(),
           static_cast<long long>(sim::Clock()));
  return TRUE;
}

// ---- console ----

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("GetConsoleMode");
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = TheWorld->consoleMode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("SetConsoleMode(0x%X)", mode);
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TheWorld->consoleMode = mode;
  return TRUE;
}

BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD buffer, DWORD length,
                       LPDWORD read) {
  sim::WorldGuard guard(sim::WorldLock);
  *read = 0;
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing ||
      length == 0) {
    sim::Log("ReadConsoleInputA: fails");
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // An exhausted queue stands for a console whose read fails: a test that
  // forgot its key ends instead of hanging.
  if (TheWorld->keys.empty()) {
    sim::Log("ReadConsoleInputA: no input left");
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  sim::Log("ReadConsoleInputA(%u) in mode 0x%X", length, TheWorld->consoleMode);
  if (TheWorld->atNextKey) {
    std::function<void()> fn = std::move(TheWorld->atNextKey);
    TheWorld->atNextKey = nullptr;
    fn();
  }
  *buffer = TheWorld->keys.front();
  TheWorld->keys.pop_front();
  *read = 1;
  return TRUE;
}

// ---- beyond Win32 ----

PortFacts TakePortFacts(const char *deviceName) {
  sim::Log("TakePortFacts(%s)", deviceName);
  // Kept for the caller until the next call, as the seam promises.
  static std::string device;
  static std::vector<PortHolderFact> holders;
  static std::vector<const char *> names;
  static UsbIdentity usb;
  PortFacts facts{};
  holders.clear();
  names.clear();
  device = deviceName;
  const sim::Port *port = sim::FindPort(deviceName);
  if (port == nullptr) {
    facts.device = device.c_str();
    return facts;
  }
  const sim::ScriptedFacts &scripted = port->facts;
  if (!scripted.device.empty()) device = scripted.device;
  facts.device = device.c_str();
  facts.reason = scripted.reason;
  facts.reasonText =
      scripted.reason == PortReason::kNone ? nullptr : scripted.reasonText.c_str();
  for (const sim::Holder &holder : scripted.holders) {
    holders.push_back(PortHolderFact{holder.pid, holder.command.c_str()});
  }
  facts.holders = holders.data();
  facts.holderCount = holders.size();
  for (const std::string &name : scripted.lastingNames) {
    names.push_back(name.c_str());
  }
  facts.lastingNames = names.data();
  facts.lastingNameCount = names.size();
  if (scripted.usb) {
    usb = UsbIdentity{scripted.vendor.c_str(), scripted.product.c_str(),
                   scripted.manufacturer.empty() ? nullptr
                                                 : scripted.manufacturer.c_str(),
                   scripted.model.empty() ? nullptr : scripted.model.c_str(),
                   scripted.serial.empty() ? nullptr : scripted.serial.c_str(),
                   scripted.interfaceNumber};
    facts.usb = &usb;
  }
  return facts;
}

int EndStandardOutput() {
  errno = 0;
  if (fflush(stdout) != 0) return errno != 0 ? errno : EIO;
  if (!ferror(stdout)) return 0;
  if (write(STDOUT_FILENO, "", 0) < 0 && errno != 0) return errno;
  return EIO;
}
