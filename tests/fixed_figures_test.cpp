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

#include "modem/modem_persona.h"
#include "platform/port_name_length.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr bool SameText(const char *a, const char *b) {
  for (; *a != '\0' || *b != '\0'; a++, b++) {
    if (*a != *b) return false;
  }
  return true;
}

// Every device name is the prefix \\.\ and the port's name.
static_assert(SameText(kDevicePrefix, "\\\\.\\"), "the device prefix \\\\.\\");

TEST(FixedFigures, TheToolRunsWithTheFiguresWrittenHere) {
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                       FindPersona("standard"));
  sim::QueueKey(27, VK_ESCAPE);
  const std::string table = sim::RunTool();
  // The list's device name, as the row shows it and as the port is opened.
  EXPECT_NE(table.find("\n\\\\.\\COM1     9600 "), std::string::npos)
      << table;
  std::vector<std::string> opened;
  for (const std::string &call : sim::CallsOf("CreateFileA")) {
    opened.push_back(call.substr(0, call.find(',')));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"CreateFileA(\\\\.\\COM1",
                                               "CreateFileA(CONIN$"}));
}

}  // namespace
