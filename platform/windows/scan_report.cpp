// The scan under way on Windows, and its report after the table
// (scan_report.h).
#include "platform/windows/scan_report.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/device_ports.h"
#include "platform/port_name_length.h"
#include "platform/windows/console_output.h"
#include "platform/windows/device_nodes.h"
#include "platform/windows/device_tree.h"
#include "platform/windows/handle_holders.h"
#include "platform/windows/scan_words.h"

namespace {

struct Outcome {
  std::string port;  // COM7
  unsigned long openError = 0;
  bool answeredAt = false;
  bool listedTwice = false;  // refused: an earlier record of it is open
  bool taken = false;        // its record went into the document
};

// The scan under way: begun by its first note (or its report), ended by
// its report.
struct Scan {
  bool devicesRead = false;
  std::vector<std::string> serialComm;
  std::vector<DeviceNode> nodes;
  std::vector<Outcome> outcomes;  // in the list's order
  bool holdersRead = false;
  std::vector<std::string> heldPorts;
  std::vector<FoundHolders> holders;  // of heldPorts, in their order
  bool documented = false;            // a record was taken
};
Scan Current;

void ReadDevices() {
  if (Current.devicesRead) return;
  Current.devicesRead = true;
  Current.serialComm = ReadSerialComm();
  Current.nodes = ReadDeviceNodes();
}

// The port's name without the device prefix \\.\ the list gives it.
std::string PortOf(const char *deviceName) {
  const std::string name = deviceName;
  return name.compare(0, kDevicePrefixLength, kDevicePrefix) == 0
             ? name.substr(kDevicePrefixLength)
             : name;
}

Outcome *OutcomeOf(const std::string &port) {
  for (Outcome &outcome : Current.outcomes) {
    if (outcome.port == port) return &outcome;
  }
  return nullptr;
}

bool IsHeld(const Outcome &outcome) {
  return outcome.openError != 0 && !outcome.listedTwice &&
         ReasonOfOpenError(outcome.openError) == PortReason::kHeld;
}

// The holders of every port refused as in use, looked for once per scan.
void ReadHolders() {
  if (Current.holdersRead) return;
  Current.holdersRead = true;
  for (const Outcome &outcome : Current.outcomes) {
    if (IsHeld(outcome)) Current.heldPorts.push_back(outcome.port);
  }
  Current.holders = FindHandleHolders(Current.heldPorts);
}

// The error's text in the system's words, in the user's language.
std::string SystemWords(unsigned long error) {
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string words;
  if (length > 0 && text != nullptr) words = Utf8Of(std::wstring(text, length));
  if (text != nullptr) LocalFree(text);
  return words;
}

RefusedOpen RefusalOf(const Outcome &outcome) {
  RefusedOpen refused;
  refused.port = outcome.port;
  refused.error = outcome.openError;
  refused.listedTwice = outcome.listedTwice;
  switch (ReasonOf(refused)) {
    case PortReason::kHeld:
      ReadHolders();
      for (size_t i = 0; i < Current.heldPorts.size(); i++) {
        if (Current.heldPorts[i] != outcome.port) continue;
        refused.holders = Current.holders[i].holders;
        refused.sight = Current.holders[i].sight;
      }
      break;
    case PortReason::kOpenFailed:
      refused.systemWords = SystemWords(outcome.openError);
      break;
    default:
      break;
  }
  return refused;
}

// Standard error, after standard output: on a console as UTF-16, so that
// a device's name shows in any code page; else the UTF-8 bytes, through the
// C runtime's stream (a line feed goes out as CR LF, as on standard output).
void WriteStandardError(const std::string &text) {
  WaitForConsoleOutput();
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE &&
      GetConsoleMode(error, &mode)) {
    std::wstring wide = Utf16Of(text);
    const wchar_t *at = wide.c_str();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(error, at, left, &written, nullptr) || written == 0) {
        return;
      }
      at += written;
      left -= written;
    }
    return;
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void NotePortOutcome(const char *deviceName, unsigned long openError,
                     bool answeredAt) {
  ReadDevices();
  Outcome outcome;
  outcome.port = PortOf(deviceName);
  outcome.openError = openError;
  outcome.answeredAt = answeredAt;
  // Refused while an earlier record of the same name has it open: this
  // program holds it.
  const Outcome *earlier = OutcomeOf(outcome.port);
  outcome.listedTwice =
      openError != 0 && earlier != nullptr && earlier->openError == 0;
  Current.outcomes.push_back(outcome);
}

PortFacts PortFactsOf(const char *deviceName) {
  ReadDevices();
  const std::string port = PortOf(deviceName);
  PortFacts facts = FactsOfPort(Current.nodes, port);
  facts.name = port;
  facts.devicePath = deviceName;
  Current.documented = true;
  // The port's refused open; for a name listed twice, the refusal that says
  // so, which every record of the name then tells.
  const Outcome *refusal = nullptr;
  for (Outcome &each : Current.outcomes) {
    if (each.port != port || each.openError == 0) continue;
    each.taken = true;
    if (refusal == nullptr || each.listedTwice) refusal = &each;
  }
  if (refusal == nullptr) return facts;
  const RefusedOpen refused = RefusalOf(*refusal);
  facts.reason = ReasonOf(refused);
  facts.reasonText = RefusalText(refused);
  facts.holders = refused.holders;
  return facts;
}

void EndScanReport() {
  ReadDevices();
  std::vector<RefusedOpen> refused;
  for (const Outcome &outcome : Current.outcomes) {
    if (outcome.openError == 0 || outcome.taken) continue;
    bool told = false;
    for (const RefusedOpen &r : refused) told = told || r.port == outcome.port;
    if (!told) refused.push_back(RefusalOf(outcome));
  }
  std::vector<std::string> deviceLines;
  if (!Current.documented) {
    std::vector<PortFacts> facts;
    facts.reserve(Current.outcomes.size());
    for (const Outcome &outcome : Current.outcomes) {
      facts.push_back(FactsOfPort(Current.nodes, outcome.port));
      facts.back().name = outcome.port;
    }
    std::vector<ScannedPort> scanned;
    for (size_t i = 0; i < facts.size(); i++) {
      scanned.push_back(ScannedPort{&facts[i], Current.outcomes[i].answeredAt});
    }
    deviceLines = DevicePortLines(scanned);
  }
  const std::string text =
      ReportText(refused, deviceLines,
                 FindModemsWithoutPort(Current.nodes, Current.serialComm));
  Current = Scan{};
  if (!text.empty()) WriteStandardError(text);
}
