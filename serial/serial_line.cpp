#include "serial/serial_line.h"


#include "console/output_mode.h"
#include "console/turn_output.h"
#include "ports/port_list.h"

const int32_t FirstBaudRate = 9600;
const int32_t SecondBaudRate = 115200;

namespace {

constexpr DWORD kInputQueueSize = 4096;
constexpr DWORD kOutputQueueSize = 1024;

// The port's time-outs, kPortTimeouts (serial_line.h).
void ApplyTimeouts(HANDLE handle) {
  COMMTIMEOUTS timeouts = kPortTimeouts;
  SetCommTimeouts(handle, &timeouts);
}

}  // namespace

int OpenComm(const char *deviceName, int32_t baudRate) {
  PortCursor->handle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  PortCursor->openError = 0;
  if (PortCursor->handle == INVALID_HANDLE_VALUE) {
    // Kept for the system's report of the scan (TellPortOutcomes), which
    // says why in its own words; the table's word is "filure" alone.
    PortCursor->openError = static_cast<uint32_t>(GetLastError());
    // kOpenFailedText, "filure" (serial_line.h): not a typo to correct.
    if (OutputIsTable()) PrintText("%s", kOpenFailedText);
    return 1;
  }

  DCB dcb;
  if (!GetCommState(PortCursor->handle, &dcb)) {
    if (OutputIsTable()) {
      PrintText(kStateFailedFormat, static_cast<int>(GetLastError()));
    }
    // The port stays open and is still talked to: bound its reads anyway.
    ApplyTimeouts(PortCursor->handle);
    return 2;
  }

  dcb.BaudRate = static_cast<DWORD>(baudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // Whatever another program left on the port must not hide a modem: flow
  // control that a modem's CTS or DSR never releases, or one stray XOFF
  // byte, stalls every write; abort-on-error fails every call after one line
  // error; DTR off keeps some modems asleep. The line is set whole for the
  // dialogue: no flow control either way, DTR and RTS on, no abort on error.
  // Every other field stays as the port reported it.
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDsrSensitivity = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fAbortOnError = 0;
  if (!SetCommState(PortCursor->handle, &dcb)) {
    ApplyTimeouts(PortCursor->handle);
    return 3;
  }

  SetupComm(PortCursor->handle, kInputQueueSize, kOutputQueueSize);
  ApplyTimeouts(PortCursor->handle);
  return 0;
}

namespace {

// Opens the port under PortCursor at `baudRate` and records the outcome:
// available at that rate, or unavailable with the last good rate kept.
void OpenCursorAt(int32_t baudRate) {
  if (OpenComm(PortCursor->portName, baudRate) != 0) {
    PortCursor->unavailable = 1;
  } else {
    PortCursor->unavailable = 0;
    PortCursor->baudRate = baudRate;
  }
}

}  // namespace

void OpenAllComm() {
  // No list at all: the scan could not allocate its head.
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    OpenCursorAt(FirstBaudRate);
  }
}

void ReopenCommFast() { OpenCursorAt(SecondBaudRate); }

int WriteComm(HANDLE handle, const void *bytes, uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(handle, bytes, count, &written, nullptr)) {
    if (OutputIsTable()) {
      PrintText(kWriteFailedFormat, static_cast<int>(GetLastError()));
    }
    return 1;
  }
  return 0;
}

uint32_t ReadComm(HANDLE handle, void *buffer, uint32_t maxBytes) {
  DWORD received = 0;
  // The count is 0 after a failed read, so the flag itself says nothing more.
  ReadFile(handle, buffer, maxBytes, &received, nullptr);
  return received;
}
