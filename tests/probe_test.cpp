// The AT dialogue, whole program on the simulated platform: each scenario is
// the ports with what their modems answer, and the table the user must see
// between the header block and the footer, to the byte.
#include "probe/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"
#include "serial/serial_line.h"
#include "tests/device_name.h"
#include "tests/expected_table.h"

namespace {

using expected::kCardNotRead;
using expected::kDashes;
using expected::kNoAt;
using expected::kNoSignal;
using expected::Row;
using expected::UnavailableRow;

struct PortSetup {
  const char *name;     // COM1: device \\.\COM1
  const char *persona;  // "" for no modem; nullptr for no such device
};

struct Scenario {
  const char *title;
  std::vector<PortSetup> ports;
  std::string table;  // between the header block and the footer
};

const std::string kWriteFailed = "WriteComm failed with error 6.\n";
const std::string kIccidValue = ": 89860012345678901234";
const std::string kUnavailableText = "\xB2\xBB\xBF\xC9\xD3\xC3";  // 不可用

std::string NoAnswerRow(const std::string &port) {
  return Row(port, "115200", kNoAt, kCardNotRead, kNoSignal);
}

const Scenario kScenarios[] = {
    {"worked example: silent port ends at 115200, missing port unavailable",
     {{"COM1", ""}, {"COM3", nullptr}},
     "filure" + kDashes + NoAnswerRow(Device("COM1")) + kDashes + kWriteFailed +
         "filure" + kWriteFailed + UnavailableRow(Device("COM3"))},
    {"two ports that fail to open: both words on one line before the rule",
     {{"COM1", nullptr}, {"COM2", nullptr}},
     "filurefilure" + kDashes + kWriteFailed + "filure" + kWriteFailed +
         UnavailableRow(Device("COM1")) + kDashes + kWriteFailed + "filure" +
         kWriteFailed + UnavailableRow(Device("COM2"))},
    {"modem answering at 9600",
     {{"COM1", "standard"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99")},
    {"modem with echo off",
     {{"COM1", "no-echo"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99")},
    {"modem answering only at 115200",
     {{"COM1", "fast-only"}},
     kDashes + Row(Device("COM1"), "115200", "OK", kIccidValue, ": 17,99")},
    {"silent port after an answering one",
     {{"COM1", "standard"}, {"COM2", "silent"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99") +
         kDashes + NoAnswerRow(Device("COM2"))},
    {"ERROR and CCID in one card reply (the echo holds CCID)",
     {{"COM1", "no-sim"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kCardNotRead, kNoSignal)},
    {"+CME ERROR to the card query",
     {{"COM1", "no-sim-cme"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kCardNotRead, kNoSignal)},
    {"card reply with neither ERROR nor CCID",
     {{"COM1", "bare-no-echo"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kCardNotRead, kNoSignal)},
    {"lower-case ok is no answer",
     {{"COM1", "lower-ok"}},
     kDashes + NoAnswerRow(Device("COM1"))},
    {"OK after a zero byte is not seen",
     {{"COM1", "nul-ok"}},
     kDashes + NoAnswerRow(Device("COM1"))},
    {"an error with a colon to the signal query is shown",
     {{"COM1", "csq-error"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 10")},
    {"no signal",
     {{"COM1", "no-signal"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 99,99")},
    // RING before the OK, +CPIN: READY before the card line, ^RSSI:99
    // before the signal line: each value from its answer's own line.
    {"unsolicited lines before the answers",
     {{"COM1", "urc-before"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99")},
    {"unsolicited lines inside the answers",
     {{"COM1", "urc-inside"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99")},
    {"quoted ICCID",
     {{"COM1", "ccid-quoted"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": \"89860012345678901234\"",
                   ": 17,99")},
    {"ICCID of 19 digits and F",
     {{"COM1", "ccid-19f"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": 8986001234567890123F",
                   ": 17,99")},
    {"^ICCID: style",
     {{"COM1", "iccid-caret"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kIccidValue, ": 17,99")},
    // Values without a colon: the first line that is a value.
    {"bare ICCID digits after the echo",
     {{"COM1", "ccid-bare"}},
     kDashes +
         Row(Device("COM1"), "9600", "OK", "89860012345678901234", ": 17,99")},
    {"bare ICCID digits after an unsolicited RING",
     {{"COM1", "ring-bare"}},
     kDashes +
         Row(Device("COM1"), "9600", "OK", "89860012345678901234", ": 17,99")},
    {"a refusal in words to the card query is no card number",
     {{"COM1", "ccid-refused"}},
     kDashes + Row(Device("COM1"), "9600", "OK", kCardNotRead, kNoSignal)},
    // Hostile devices: nothing beyond a field, nothing that drives a terminal.
    {"card value of 60 bytes is cut to 24",
     {{"COM1", "ccid-long"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": 8986001234567890123489",
                   ": 17,99")},
    {"control bytes and an escape sequence in the card value",
     {{"COM1", "ccid-escape"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": 8986?[2J???0012345678",
                   ": 17,99")},
    {"bytes that are not ASCII in the card value",
     {{"COM1", "ccid-8bit"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": 8986?" "?(???00123456789",
                   ": 17,99")},
    {"a banner longer than one read hides the OK",
     {{"COM1", "long-at"}},
     kDashes + NoAnswerRow(Device("COM1"))},
    {"binary noise that never stops",
     {{"COM1", "babble"}},
     kDashes + NoAnswerRow(Device("COM1"))},
    // The card reply's second half arrives after the read ended: the card
    // value is what came, the rest begins the signal reply.
    {"slow card reply in two parts",
     {{"COM1", "slow-card"}},
     kDashes + Row(Device("COM1"), "9600", "OK", ": 8986001234", ": 17,99")},
};

void SetUpPorts(const std::vector<PortSetup> &ports) {
  int index = 0;
  for (const PortSetup &port : ports) {
    sim::AddRegistryValue("\\Device\\Serial" + std::to_string(index++),
                          port.name);
    if (port.persona != nullptr) sim::AddPort(port.name, port.persona);
  }
}

TEST(ProbeTest, Scenarios) {
  for (const Scenario &s : kScenarios) {
    sim::Reset();
    SetUpPorts(s.ports);
    sim::QueueKey(27, VK_ESCAPE);
    EXPECT_EQ(sim::RunTool(),
              expected::kHeaderBlock + s.table + expected::kFooter)
        << s.title;
    // To Windows that value is the process itself; no scenario may close it.
    for (const std::string &call : sim::CallsOf("CloseHandle")) {
      EXPECT_EQ(call, "CloseHandle(port)") << s.title;
    }
  }
}

// Beside its cells the probe keeps what the replies gave as data, which the
// JSON document gives: whether AT was answered, the card's digits and
// whether they are whole, the signal's two numbers and whether the reply
// gave them. A port whose turn ends early has none of them.
TEST(ProbeTest, WhatTheRepliesGaveIsKeptAsData) {
  struct DataCase {
    const char *persona;
    int32_t atAnswered;
    const char *cardDigits;
    int32_t cardWhole;
    int32_t signalGiven;
    int32_t rssi;
    int32_t ber;
  };
  const DataCase cases[] = {
      {"standard", 1, "89860012345678901234", 1, 1, 17, 99},
      {"fast-only", 1, "89860012345678901234", 1, 1, 17, 99},
      {"ccid-19f", 1, "8986001234567890123", 1, 1, 17, 99},
      {"urc-before", 1, "89860012345678901234", 1, 1, 17, 99},
      {"no-signal", 1, "89860012345678901234", 1, 1, 99, 99},
      {"csq-error", 1, "89860012345678901234", 1, 0, 0, 0},
      {"slow-card", 1, "8986001234", 0, 1, 17, 99},
      {"ccid-escape", 1, "", 0, 1, 17, 99},
      {"no-sim", 1, "", 0, 0, 0, 0},
      {"lower-ok", 0, "", 0, 0, 0, 0},
      {"silent", 0, "", 0, 0, 0, 0},
  };
  for (const DataCase &c : cases) {
    SCOPED_TRACE(c.persona);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    sim::AddPort("COM1", c.persona);
    sim::Capture([] {
      EnumCommPorts();
      OpenAllComm();
      ProbeAllComm();
    });
    const PortRecord *record = PortHead->next;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->atAnswered, c.atAnswered);
    EXPECT_STREQ(record->cardDigits, c.cardDigits);
    EXPECT_EQ(record->cardWhole, c.cardWhole);
    EXPECT_EQ(record->signalGiven, c.signalGiven);
    EXPECT_EQ(record->rssi, c.rssi);
    EXPECT_EQ(record->ber, c.ber);
    CloseAllComm();
    FreeCommPorts();
  }
}

// A port name that fills its 13-byte cell, or passes it, is followed by one
// space; a shorter one is padded to 13 bytes as before. The rows are written
// out here in full, not through Row, so that a fault in either shows.
TEST(ProbeTest, APortNameThatFillsItsCellKeepsASpaceAfterIt) {
  struct NameCase {
    const char *name;  // registry data; the device is \\.\ and this
    std::string row;   // the row of a modem that answers at 9600
    std::string unavailableRow;
  };
  const std::string rest =
      "9600        OK        " + kIccidValue + "    : 17,99   \n";
  const NameCase cases[] = {
      // 12 bytes: padded to the cell, as every name has been.
      {"ttyUSB10", Device("ttyUSB10 ") + rest,
       Device("ttyUSB10 ") + kUnavailableText + "\n"},
      // 13 bytes: the cell is full, and the space comes after it.
      {"ttyUSB101", Device("ttyUSB101 ") + rest,
       Device("ttyUSB101 ") + kUnavailableText + "\n"},
      {"ttyUSB1019", Device("ttyUSB1019 ") + rest,
       Device("ttyUSB1019 ") + kUnavailableText + "\n"},
      // The longest name a record holds: 19 bytes.
      {"usb/modem-ttyS1", Device("usb/modem-ttyS1 ") + rest,
       Device("usb/modem-ttyS1 ") + kUnavailableText + "\n"},
  };
  for (const NameCase &c : cases) {
    sim::Reset();
    SetUpPorts({{c.name, "standard"}});
    sim::QueueKey(27, VK_ESCAPE);
    EXPECT_EQ(sim::RunTool(),
              expected::kHeaderBlock + kDashes + c.row + expected::kFooter)
        << c.name;
    sim::Reset();
    SetUpPorts({{c.name, nullptr}});
    sim::QueueKey(27, VK_ESCAPE);
    EXPECT_EQ(sim::RunTool(), expected::kHeaderBlock + "filure" + kDashes +
                                  kWriteFailed + "filure" + kWriteFailed +
                                  c.unavailableRow + expected::kFooter)
        << c.name << " (no such device)";
  }
}

// A port's name is shown by the rule of the cells (printable ASCII as it
// is, every other byte as '?'), byte for byte in the cell's width: an
// escape sequence in a name reaches no terminal, and a name's UTF-8 bytes
// are not shown as GBK characters. The port is opened by its true name:
// the modem behind it answers.
TEST(ProbeTest, APortNameIsShownAsPrintableText) {
  const std::string rest =
      "9600        OK        " + kIccidValue + "    : 17,99   \n";
  struct NameCase {
    const char *name;  // registry data; the device is \\.\ and this
    const char *cell;  // the port's cell as the row shows it, the prefix
                       // left out
  };
  const NameCase cases[] = {
      {"a\x1b[2Jb", "a?[2Jb   "},
      {"\xC3\xBC", "??       "},          // ü in UTF-8
      {"\xB6\xCB\xBF\xDA", "????     "},  // 端口 in GBK
      // 13 bytes and more: the space after the cell.
      {"tab\there\x7F", "tab?here? "},
      {"\x1b]0;x\x07ttyS0", "?]0;x?ttyS0 "},
      {"COM7", "COM7     "},  // printable: as it is
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.cell);
    sim::Reset();
    SetUpPorts({{c.name, "standard"}});
    sim::QueueKey(27, VK_ESCAPE);
    EXPECT_EQ(sim::RunTool(), expected::kHeaderBlock + kDashes +
                                  Device(c.cell) + rest + expected::kFooter);
    EXPECT_EQ(sim::FindPort(Device(c.name))->opens, 1);
  }
}

std::vector<std::string> Written() {
  std::vector<std::string> sent;
  for (const std::string &call : sim::CallsOf("WriteFile")) {
    sent.push_back(call.substr(0, call.find(',')));
  }
  return sent;
}

TEST(ProbeTest, DialogueOfAnAnsweringModemAndItsTiming) {
  sim::Reset();
  SetUpPorts({{"COM1", "standard"}});
  sim::QueueKey(27, VK_ESCAPE);
  sim::RunTool();
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"WriteFile(AT\\r", "WriteFile(AT+CCID\\r",
                                      "WriteFile(AT+CSQ\\r"}));
  EXPECT_EQ(sim::CallsOf("Sleep"),
            std::vector<std::string>{
                "Sleep(" + std::to_string(kCardQueryPauseMs) + ")"});
  // Answer 20 ms after each command, each read ends a gap after the last
  // byte; the card query pauses before its read, and its answer is there.
  const int64_t gap = kPortTimeouts.ReadIntervalTimeout;
  EXPECT_EQ(sim::Now(), (20 + gap) + kCardQueryPauseMs + gap + (20 + gap));
  EXPECT_EQ(sim::FindPort(Device("COM1"))->opens, 1);  // no reopen
}

TEST(ProbeTest, NoSignalQueryAfterACardNotRead) {
  for (const char *persona :
       {"no-sim", "no-sim-cme", "bare-no-echo", "ccid-refused"}) {
    sim::Reset();
    SetUpPorts({{"COM1", persona}});
    sim::QueueKey(27, VK_ESCAPE);
    sim::RunTool();
    EXPECT_EQ(Written(), (std::vector<std::string>{"WriteFile(AT\\r",
                                                   "WriteFile(AT+CCID\\r"}))
        << persona;
  }
}

TEST(ProbeTest, FallbackClosesThenReopensAtTheSecondRate) {
  sim::Reset();
  SetUpPorts({{"COM1", "fast-only"}});
  sim::QueueKey(27, VK_ESCAPE);
  sim::RunTool();
  std::vector<std::string> steps;
  for (const std::string &call : sim::Calls()) {
    if (call.rfind("CreateFileA(" + Device(""), 0) == 0 ||
        call.rfind("CloseHandle", 0) == 0 ||
        call.rfind("SetCommState", 0) == 0 ||
        call.rfind("WriteFile(AT\\r", 0) == 0) {
      steps.push_back(call.substr(0, call.find('(')) +
                      (call.rfind("SetCommState", 0) == 0
                           ? call.substr(call.find('('))
                           : ""));
    }
  }
  EXPECT_EQ(steps,
            (std::vector<std::string>{
                "CreateFileA", "SetCommState(9600, 8, 0, 0)", "WriteFile",
                "CloseHandle", "CreateFileA", "SetCommState(115200, 8, 0, 0)",
                "WriteFile", "CloseHandle"}));
}

// Opened at 9600, no answer there, and the reopen fails: unavailable, and the
// second test goes to the invalid handle.
TEST(ProbeTest, FailedReopenMakesThePortUnavailable) {
  sim::Reset();
  SetUpPorts({{"COM1", ""}});
  sim::Port &port = *sim::FindPort(Device("COM1"));
  port.refusedRates = {115200};
  sim::QueueKey(27, VK_ESCAPE);
  EXPECT_EQ(sim::RunTool(), expected::kHeaderBlock + kDashes +
                                UnavailableRow(Device("COM1")) +
                                expected::kFooter);
  EXPECT_EQ(port.openCount, 0);
}

// Opened, but its settings cannot be read, on a line that happens to run at
// 9600: the modem answers, so no fallback, and the row still reads
// unavailable.
TEST(ProbeTest, UnconfiguredPortIsTalkedToButShownUnavailable) {
  sim::Reset();
  SetUpPorts({{"COM1", "standard"}});
  sim::Port &port = *sim::FindPort(Device("COM1"));
  port.getCommStateError = ERROR_GEN_FAILURE;
  port.dcb.BaudRate = 9600;
  sim::QueueKey(27, VK_ESCAPE);
  EXPECT_EQ(sim::RunTool(),
            expected::kHeaderBlock + "GetCommState failed with error 31.\n" +
                kDashes + UnavailableRow(Device("COM1")) + expected::kFooter);
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(Written().size(), 3u);
}

}  // namespace
