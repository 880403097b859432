// Opening ports: result codes, what is printed, the record's state, and
// exactly what is passed to the platform.
#include "serial/serial_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"
#include "tests/device_name.h"
#include "tests/tool_line.h"

namespace {

constexpr int32_t kUntouched = 4242;  // baudRate before the open

struct OpenCase {
  const char *name;
  std::function<void()> script;  // sets up \\.\COM1 (or leaves it missing)
  int result;
  const char *printed;
  bool handleOpen;
  bool configured;  // SetupComm called
};

const OpenCase kOpenCases[] = {
    {"opens and configures", [] { sim::AddPort("COM1"); }, 0, "", true, true},
    {"no such device", [] {}, 1, "filure", false, false},
    {"held by another program", [] { sim::AddPort("COM1").heldByOther = true; },
     1, "filure", false, false},
    {"settings cannot be read",
     [] { sim::AddPort("COM1").getCommStateError = 87; }, 2,
     "GetCommState failed with error 87.\n", true, false},
    {"rate refused", [] { sim::AddPort("COM1").refusedRates = {9600}; }, 3, "",
     true, false},
};

// \\.\COM1 listed and opened by the tool's own walk, after script has set
// the port up; what the open printed is dropped. The cycle's teardown ends
// each test that uses it.
sim::Port &OpenOnePort(const std::function<void(sim::Port &)> &script = {}) {
  sim::Reset();
  sim::AddRegistryValue("a", "COM1");
  sim::Port &port = sim::AddPort("COM1");
  if (script) script(port);
  EnumCommPorts();
  sim::Capture([] { OpenAllComm(); });
  return port;
}

void TearDownCycle() {
  CloseAllComm();
  FreeCommPorts();
}

TEST(SerialLineTest, OpenCommResultsAndRecordStates) {
  for (const OpenCase &c : kOpenCases) {
    sim::Reset();
    sim::AddRegistryValue("a", "COM1");
    c.script();
    EnumCommPorts();
    PortRecord *record = PortHead->next;
    record->baudRate = kUntouched;
    int result = -1;
    PortCursor = record;
    const std::string out = sim::Capture(
        [&] { result = OpenComm(PortCursor->portName, FirstBaudRate); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(out, c.printed) << c.name;
    EXPECT_EQ(PortCursor, record) << c.name << ": OpenComm moved the cursor";
    EXPECT_EQ(record->handle != INVALID_HANDLE_VALUE, c.handleOpen) << c.name;
    EXPECT_EQ(sim::CallsOf("SetupComm").size(), c.configured ? 1u : 0u)
        << c.name;
    // Every handle that stays open carries the read and write time-outs, so
    // no later read on it can hang, configured or not.
    EXPECT_EQ(sim::CallsOf("SetCommTimeouts").size(), c.handleOpen ? 1u : 0u)
        << c.name;
    EXPECT_EQ(record->baudRate, kUntouched) << c.name;

    // The same open as the walk does it: the outcome lands in the record.
    CloseAllComm();
    sim::Capture([] { OpenAllComm(); });
    EXPECT_EQ(record->unavailable, c.result == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(record->baudRate, c.result == 0 ? 9600 : kUntouched) << c.name;
    EXPECT_EQ(PortCursor, nullptr) << c.name;
    TearDownCycle();
  }
}

TEST(SerialLineTest, OpenPassesExactlyWhatTheLineNeeds) {
  OpenOnePort();
  const std::vector<std::string> want = {
      "RegOpenKeyExA(HKLM, Hardware\\DeviceMap\\SerialComm, 0, 0x20019)",
      "RegEnumValueA(0, name=256, reserved=null, type=null, data=256)",
      "RegEnumValueA(1, name=256, reserved=null, type=null, data=256)",
      "RegCloseKey",
      // read and write, no sharing, no security, open existing, synchronous
      "CreateFileA(" + Device("COM1") + ", 0xC0000000, 0, null, 3, 0, null)",
      "GetCommState",
      "SetCommState(9600, 8, 0, 0)",
      "SetupComm(4096, 1024)",
      "SetCommTimeouts(" + std::to_string(kPortTimeouts.ReadIntervalTimeout) +
          ", " + std::to_string(kPortTimeouts.ReadTotalTimeoutMultiplier) +
          ", " + std::to_string(kPortTimeouts.ReadTotalTimeoutConstant) + ", " +
          std::to_string(kPortTimeouts.WriteTotalTimeoutMultiplier) + ", " +
          std::to_string(kPortTimeouts.WriteTotalTimeoutConstant) + ")",
  };
  EXPECT_EQ(sim::Calls(), want);
  TearDownCycle();
}

// Every field of a DCB, named, so that a mismatch says which one differs.
std::string DcbText(const DCB &d) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      "DCBlength=%u BaudRate=%u fBinary=%u fParity=%u fOutxCtsFlow=%u "
      "fOutxDsrFlow=%u fDtrControl=%u fDsrSensitivity=%u "
      "fTXContinueOnXoff=%u fOutX=%u fInX=%u fErrorChar=%u fNull=%u "
      "fRtsControl=%u fAbortOnError=%u fDummy2=%u wReserved=%u XonLim=%u "
      "XoffLim=%u ByteSize=%u Parity=%u StopBits=%u XonChar=%d XoffChar=%d "
      "ErrorChar=%d EofChar=%d EvtChar=%d wReserved1=%u",
      d.DCBlength, d.BaudRate, d.fBinary, d.fParity, d.fOutxCtsFlow,
      d.fOutxDsrFlow, d.fDtrControl, d.fDsrSensitivity, d.fTXContinueOnXoff,
      d.fOutX, d.fInX, d.fErrorChar, d.fNull, d.fRtsControl, d.fAbortOnError,
      d.fDummy2, d.wReserved, d.XonLim, d.XoffLim, d.ByteSize, d.Parity,
      d.StopBits, d.XonChar, d.XoffChar, d.ErrorChar, d.EofChar, d.EvtChar,
      d.wReserved1);
  return text;
}

// The settings as another program may leave them; the open must set the
// line whole (tests/tool_line.h) and keep every other field as found.
struct FoundLine {
  const char *name;
  std::function<void(DCB &)> change;  // applied to sim::InitialDcb()
};

const FoundLine kFoundLines[] = {
    // CTS, DSR and XON/XOFF flow, DSR sensitivity, abort on error all on,
    // DTR off, RTS as the handshake.
    {"every flow control on, DTR off", [](DCB &) {}},
    {"DTR as the handshake, RTS toggled",
     [](DCB &d) {
       d.fDtrControl = DTR_CONTROL_HANDSHAKE;
       d.fRtsControl = RTS_CONTROL_TOGGLE;
     }},
    {"RTS off, XON/XOFF on input only",
     [](DCB &d) {
       d.fRtsControl = RTS_CONTROL_DISABLE;
       d.fOutX = 0;
       d.fNull = 1;
     }},
    {"already as the tool sets it, the other fields unlike the tool's",
     [](DCB &d) {
       d = tool_line::Applied(d, 19200);
       d.fBinary = 0;
       d.fParity = 0;
       d.fTXContinueOnXoff = 0;
       d.XonLim = 1;
       d.XoffLim = 65535;
       d.XonChar = 0x05;
       d.XoffChar = 0x06;
     }},
};

TEST(SerialLineTest, OpenSetsTheLineWholeAndKeepsTheRest) {
  for (const FoundLine &c : kFoundLines) {
    SCOPED_TRACE(c.name);
    DCB found = sim::InitialDcb();
    c.change(found);
    sim::Port &port = OpenOnePort([&](sim::Port &p) { p.dcb = found; });
    ASSERT_EQ(port.dcbsSet.size(), 1u);
    EXPECT_EQ(DcbText(port.dcbsSet[0]), DcbText(tool_line::Applied(found, 9600)));

    // The reopen at the second rate sets it whole again, from what the port
    // reports then.
    PortCursor = PortHead->next;
    CloseHandle(PortCursor->handle);
    port.dcb = found;
    sim::Capture([] { ReopenCommFast(); });
    ASSERT_EQ(port.dcbsSet.size(), 2u);
    EXPECT_EQ(DcbText(port.dcbsSet[1]), DcbText(tool_line::Applied(found, 115200)));
    TearDownCycle();
  }
}

TEST(SerialLineTest, ReopenAtTheSecondRate) {
  for (bool reopenFails : {false, true}) {
    sim::Port &port = OpenOnePort();
    PortCursor = PortHead->next;
    CloseHandle(PortCursor->handle);
    port.heldByOther = reopenFails;
    const std::string out = sim::Capture([] { ReopenCommFast(); });
    EXPECT_EQ(PortCursor, PortHead->next);
    EXPECT_EQ(PortCursor->unavailable, reopenFails ? 1 : 0);
    EXPECT_EQ(PortCursor->baudRate, reopenFails ? 9600 : 115200);
    EXPECT_EQ(out, reopenFails ? "filure" : "");
    EXPECT_EQ(port.dcb.BaudRate, reopenFails ? 9600u : 115200u);
    TearDownCycle();
  }
}

TEST(SerialLineTest, WriteAndReadOnTheInvalidHandle) {
  sim::Reset();
  int written = -1;
  const std::string out = sim::Capture(
      [&] { written = WriteComm(INVALID_HANDLE_VALUE, "AT\r", 3); });
  EXPECT_EQ(written, 1);
  EXPECT_EQ(out, "WriteComm failed with error 6.\n");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ReadComm(INVALID_HANDLE_VALUE, buffer, sizeof buffer), 0u);
  EXPECT_EQ(sim::Now(), 0);  // at once
  EXPECT_EQ(buffer[0], 'x');
}

TEST(SerialLineTest, WriteRefusedPrintsTheReason) {
  OpenOnePort([](sim::Port &port) { port.writeError = ERROR_GEN_FAILURE; });
  int written = -1;
  const std::string out = sim::Capture(
      [&] { written = WriteComm(PortHead->next->handle, "AT\r", 3); });
  EXPECT_EQ(written, 1);
  EXPECT_EQ(out, "WriteComm failed with error 31.\n");
  TearDownCycle();
}

// A write the platform reports done is a success, however much went out.
TEST(SerialLineTest, ShortWriteReportedDoneIsASuccess) {
  OpenOnePort([](sim::Port &port) { port.shortWrites = true; });
  int written = -1;
  const std::string out = sim::Capture(
      [&] { written = WriteComm(PortHead->next->handle, "AT\r", 3); });
  EXPECT_EQ(written, 0);
  EXPECT_EQ(out, "");
  TearDownCycle();
}

TEST(SerialLineTest, SilentPortReadEndsAtTheTotalAllowance) {
  OpenOnePort();
  char buffer[128];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ReadComm(PortHead->next->handle, buffer, sizeof buffer), 0u);
  EXPECT_EQ(sim::Now(), kPortTimeouts.ReadTotalTimeoutConstant +
                            kPortTimeouts.ReadTotalTimeoutMultiplier *
                                sizeof buffer);
  EXPECT_EQ(buffer[0], 'x');   // untouched
  TearDownCycle();
}

}  // namespace
