// Opening ports: result codes, what is printed, the record's state, and
// exactly what is passed to the platform.
#include "serial/serial_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"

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
      "CreateFileA(\\\\.\\COM1, 0xC0000000, 0, null, 3, 0, null)",
      "GetCommState",
      "SetCommState(9600, 8, 0, 0)",
      "SetupComm(4096, 1024)",
      "SetCommTimeouts(100, 1, 500, 1, 100)",
  };
  EXPECT_EQ(sim::Calls(), want);

  // Only rate, data bits, parity and stop bits change; flow control, line
  // control, limits and characters stay as the port had them.
  DCB want_dcb = sim::InitialDcb();
  want_dcb.BaudRate = 9600;
  want_dcb.ByteSize = 8;
  want_dcb.Parity = NOPARITY;
  want_dcb.StopBits = ONESTOPBIT;
  EXPECT_EQ(std::memcmp(&sim::FindPort("\\\\.\\COM1")->dcb, &want_dcb,
                        sizeof want_dcb),
            0);
  TearDownCycle();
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
  EXPECT_EQ(ReadComm(PortHead->next->handle, buffer, 128), 0u);
  EXPECT_EQ(sim::Now(), 628);  // 500 + 128
  EXPECT_EQ(buffer[0], 'x');   // untouched
  TearDownCycle();
}

}  // namespace
