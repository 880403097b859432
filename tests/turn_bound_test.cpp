// The longest turn of one port, on the virtual clock: every modem persona
// under every fault the simulated platform scripts stays within the bound
// the time-outs allow (tests/turn_bound.h), and the slowest comes within a
// few ms of it, so the bound is not merely loose.
#include "tests/turn_bound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modem_model.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace turn_bound;

// Stalls of the port's output: none; just inside the AT test's write
// time-out (every write gets out, each as late as the shortest allows); past
// every write's time-out (nothing gets out).
const int64_t kStalls[] = {0, LongestWriteMs(kAtTest),
                           LongestWriteMs(kCardQuery) + 1};

// The slowest turn falls short of the bound only by the per-byte write
// allowance that the card and signal queries have beyond the AT test's,
// which a stall set to the AT test's allowance leaves unused.
int64_t UnusedByTheStallMs() {
  return LongestWriteMs(kCardQuery) + LongestWriteMs(kSignalQuery) -
         2 * LongestWriteMs(kAtTest);
}

// The tool's scan with Esc at the prompt; the virtual time it took. Only
// the turns' writes, pauses and reads move the clock, so for one port this
// is its turn.
int64_t ScanMs() {
  sim::QueueKey(27, VK_ESCAPE);
  sim::RunTool();
  return sim::Now();
}

std::string Quoted(const char *command) {
  std::string text;
  for (const char *c = command; *c != '\0'; c++) {
    text += *c == '\r' ? std::string("\\r") : std::string(1, *c);
  }
  return text;
}

TEST(TurnBound, IsMadeOfTheSettingsTheToolUses) {
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                       FindPersona("standard"));
  ScanMs();
  const std::string timeouts = "SetCommTimeouts(" +
                               std::to_string(kReadIntervalMs) + ", " +
                               std::to_string(kReadTotalPerByteMs) + ", " +
                               std::to_string(kReadTotalConstantMs) + ", " +
                               std::to_string(kWriteTotalPerByteMs) + ", " +
                               std::to_string(kWriteTotalConstantMs) + ")";
  EXPECT_EQ(sim::CallsOf("SetCommTimeouts"),
            std::vector<std::string>{timeouts});
  EXPECT_EQ(sim::CallsOf("Sleep"),
            std::vector<std::string>{"Sleep(" +
                                     std::to_string(kCardQueryPauseMs) + ")"});
  std::vector<std::string> writes;
  for (const std::string &call : sim::CallsOf("WriteFile")) {
    writes.push_back(call.substr(0, call.find(", null")));
  }
  std::vector<std::string> expected;
  for (const char *command : {kAtTest, kCardQuery, kSignalQuery}) {
    expected.push_back("WriteFile(" + Quoted(command) + ", " +
                       std::to_string(std::string(command).size()));
  }
  EXPECT_EQ(writes, expected);
  const std::vector<std::string> reads = sim::CallsOf("ReadFile");
  EXPECT_EQ(reads.size(), 3u);
  for (const std::string &read : reads) {
    EXPECT_EQ(read.rfind("ReadFile(" + std::to_string(kReplyBytes) + ",", 0),
              0u)
        << read;
  }
}

TEST(TurnBound, NoTurnTakesLongerAndTheSlowestComesClose) {
  std::vector<const ModemPersona *> modems{nullptr};  // nothing on the line
  for (const auto &entry : PersonaList()) {
    modems.push_back(FindPersona(entry.first));
  }
  int64_t worst = -1;
  std::string worstCase;
  for (const ModemPersona *modem : modems) {
    for (int f = 0; f < sim::kPortFaultCount; f++) {
      const auto fault = static_cast<sim::PortFault>(f);
      for (const int64_t stall : kStalls) {
        const std::string label =
            std::string(modem ? modem->name : "no modem") + ", " +
            sim::PortFaultName(fault) + ", writes stalled " +
            std::to_string(stall) + " ms";
        sim::Reset();
        sim::AddScriptedPort("COM1", fault, stall, modem);
        const int64_t turn = ScanMs();
        EXPECT_LE(turn, kTurnBoundMs) << label;
        if (turn > worst) {
          worst = turn;
          worstCase = label;
        }
      }
    }
  }
  EXPECT_GE(worst, kTurnBoundMs - UnusedByTheStallMs()) << worstCase;
}

// Ports take their turns one after another: a scan of N of the slowest
// ports takes N turns, each close to the bound and none over it.
TEST(TurnBound, AScanOfNPortsTakesNTurns) {
  constexpr int64_t kPorts = 5;
  sim::Reset();
  for (int64_t i = 0; i < kPorts; i++) {
    sim::AddScriptedPort("COM" + std::to_string(i + 1), sim::PortFault::kNone,
                         LongestWriteMs(kAtTest), FindPersona("drip"));
  }
  const int64_t scan = ScanMs();
  EXPECT_LE(scan, kPorts * kTurnBoundMs);
  EXPECT_GE(scan, kPorts * (kTurnBoundMs - UnusedByTheStallMs()));
  EXPECT_EQ(sim::OpenHandles(), 0u);
}

}  // namespace
