// The tool's fixed figures, written out here on purpose: this is the one
// test that keeps a copy of its own of them. Every other test, and every
// script (tests/e2e/lib/common.bash reads them), takes each figure from the
// one header that defines it, so that a changed figure is one edit there;
// a figure changed there fails here, at compile time, where the change is
// confirmed, and with it what the users' texts say of it (the READMEs, the
// manual page). The run below shows the tool using them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/texts.h"
#include "modem/modem_persona.h"
#include "platform/exit_status.h"
#include "platform/port_name_length.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"
#include "probe/probe.h"
#include "serial/serial_line.h"
#include "tests/turn_bound.h"

namespace {

constexpr bool SameText(const char *a, const char *b) {
  for (; *a != '\0' || *b != '\0'; a++, b++) {
    if (*a != *b) return false;
  }
  return true;
}

// Every device name is the prefix \\.\ and the port's name.
static_assert(SameText(kDevicePrefix, "\\\\.\\"), "the device prefix \\\\.\\");

// The exit statuses: 0 done (a modem answered, with --json), 1 none
// answered (--json), 2 an unknown argument, 3 a write error.
static_assert(kStatusDone == 0 && kStatusNoneAnswered == 1 &&
                  kStatusUnknownArgument == 2 && kStatusWriteError == 3,
              "the exit statuses 0, 1, 2, 3");

// The table's rules: 70 equals signs, 70 hyphens, each with a line feed.
static_assert(kRuleWidth == 70, "the rules' width, 70");

// A read of N bytes ends 100 ms after its last byte, or at 500 + N ms; a
// write of N bytes may take 100 + N ms; a reply is read 128 bytes at most.
static_assert(kPortTimeouts.ReadIntervalTimeout == 100 &&
                  kPortTimeouts.ReadTotalTimeoutMultiplier == 1 &&
                  kPortTimeouts.ReadTotalTimeoutConstant == 500 &&
                  kPortTimeouts.WriteTotalTimeoutMultiplier == 1 &&
                  kPortTimeouts.WriteTotalTimeoutConstant == 100,
              "the ports' time-outs {100, 1, 500, 1, 100}");
static_assert(kReplyMaxBytes == 128, "a reply read 128 bytes at most");
// The card query's reply is read 1100 ms after the query.
static_assert(kCardQueryPauseMs == 1100, "the card query's pause, 1100 ms");
// What the README says of a turn: each read ends within 628 ms, and a whole
// turn within 4033 ms (4 writes, 4 reads and the pause).
static_assert(turn_bound::kLongestReadMs == 628, "a read within 628 ms");
static_assert(turn_bound::kTurnBoundMs == 4033, "a turn within 4033 ms");

TEST(FixedFigures, TheToolRunsWithTheFiguresWrittenHere) {
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                       FindPersona("standard"));
  sim::QueueKey(27, VK_ESCAPE);
  const std::string table = sim::RunTool();
  EXPECT_NE(table.find("\n" + std::string(70, '-') + "\n"), std::string::npos)
      << "a dash rule of 70";
  // The list's device name, as the row shows it and as the port is opened.
  EXPECT_NE(table.find("\n\\\\.\\COM1     9600 "), std::string::npos) << table;
  std::vector<std::string> opened;
  for (const std::string &call : sim::CallsOf("CreateFileA")) {
    opened.push_back(call.substr(0, call.find(',')));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"CreateFileA(\\\\.\\COM1",
                                              "CreateFileA(CONIN$"}));
  EXPECT_EQ(sim::CallsOf("SetCommTimeouts"),
            std::vector<std::string>{"SetCommTimeouts(100, 1, 500, 1, 100)"});
  EXPECT_EQ(sim::CallsOf("Sleep"), std::vector<std::string>{"Sleep(1100)"});
  for (const std::string &read : sim::CallsOf("ReadFile")) {
    EXPECT_EQ(read.rfind("ReadFile(128, ", 0), 0u) << read;
  }
}

// Each status as the tool ends with it.
TEST(FixedFigures, TheToolEndsWithTheStatusesWrittenHere) {
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                       FindPersona("standard"));
  sim::QueueKey(27, VK_ESCAPE);
  EXPECT_EQ(sim::RunToolForStatus({}).status, 0) << "the table, a key";
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                       FindPersona("standard"));
  EXPECT_EQ(sim::RunToolForStatus({"--json"}).status, 0) << "--json, answered";
  sim::Reset();
  EXPECT_EQ(sim::RunToolForStatus({"--json"}).status, 1) << "--json, no port";
  sim::Reset();
  EXPECT_EQ(sim::RunToolForStatus({"--jsno"}).status, 2) << "--jsno";
  sim::Reset();
  sim::OutputToFullDevice();
  EXPECT_EQ(sim::RunToolForStatus({"--version"}).status, 3) << "/dev/full";
}

}  // namespace
