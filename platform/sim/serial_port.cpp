// The simulated serial ports: each a sim::Port with its settings, its
// faults and the modem behind it, read and written on the virtual clock
// under the port's time-outs (platform/comm_timeouts.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/comm_timeouts.h"
#include "platform/port_name_length.h"
#include "platform/sim/world.h"

namespace sim {
namespace {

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

}  // namespace

OpenPort *PortOf(HANDLE handle) {
  auto found = TheWorld->handles.find(reinterpret_cast<LONG_PTR>(handle));
  return found == TheWorld->handles.end() ? nullptr : &found->second;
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
  port->deviceName = kDevicePrefix + name;
  port->facts.name = name;
  port->facts.devicePath = port->deviceName;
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

size_t OpenHandles() { return TheWorld->handles.size(); }

}  // namespace sim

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
