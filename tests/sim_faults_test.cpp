// The simulated platform's own faults reach the reporter that is installed,
// each with its message, and the world goes on as far as it can.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "tests/device_name.h"

namespace {

std::vector<std::string> Reported;

void Keep(const char *, int, const std::string &message) {
  Reported.push_back(message);
}

TEST(SimFaults, ReachTheInstalledReporter) {
  const struct {
    const char *fault;
    void (*cause)();
    const char *message;
  } cases[] = {
      {"an unknown persona", [] { sim::AddPort("COM1", "no-such-persona"); },
       "no modem persona no-such-persona"},
      {"a read that could wait forever",
       [] {
         sim::AddPort("COM1", "silent");
         const HANDLE h = CreateFileA(Device("COM1").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
         COMMTIMEOUTS none{};  // no time-out at all: wait for every byte
         SetCommTimeouts(h, &none);
         char byte = 0;
         DWORD got = 0;
         ReadFile(h, &byte, 1, &got, nullptr);
         CloseHandle(h);
       },
       "ReadFile would wait forever"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    sim::Reset();
    Reported.clear();
    const sim::FaultReporter before = sim::SetFaultReporter(Keep);
    c.cause();
    sim::SetFaultReporter(before);
    EXPECT_EQ(Reported, std::vector<std::string>{c.message});
  }
  sim::Reset();
}

}  // namespace
