// -p, --parallel on the simulated platform: every port probed in parallel
// prints the very table of the same scan one after another, and the scan
// takes the virtual time of its slowest port instead of the sum of them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modem/modem_model.h"
#include "platform/port_name_length.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"
#include "probe/probe.h"
#include "tests/expected_table.h"
#include "tests/turn_bound.h"

namespace {

using expected::kDashes;

// One port of a scan: its fault and its modem (null: nothing on the line).
struct PortPlan {
  sim::PortFault fault;
  const ModemPersona *modem;
  DWORD writeError;  // nonzero: every write fails with it
  const char *name = nullptr;  // null: COM and its place in the list
};

std::vector<PortPlan> EveryPersona() {
  std::vector<PortPlan> plans;
  for (const auto &entry : PersonaList()) {
    plans.push_back({sim::PortFault::kNone, FindPersona(entry.first), 0});
  }
  return plans;
}

std::vector<PortPlan> EveryFault(const char *persona) {
  std::vector<PortPlan> plans;
  for (int f = 0; f < sim::kPortFaultCount; f++) {
    plans.push_back({static_cast<sim::PortFault>(f), FindPersona(persona), 0});
  }
  return plans;
}

std::vector<PortPlan> Concatenated(std::vector<std::vector<PortPlan>> lists) {
  std::vector<PortPlan> all;
  for (const auto &list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// What one scan printed and how long it took.
struct Scan {
  std::string table;  // everything between the header block and the footer
  int64_t ms;
};

// The ports of plans as COM1, COM2, ...; one scan with Esc at the prompt,
// with the given arguments. Only the turns move the clock.
Scan RunScan(const std::vector<PortPlan> &plans,
             const std::vector<std::string> &arguments) {
  sim::Reset();
  for (size_t i = 0; i < plans.size(); i++) {
    const std::string name = plans[i].name != nullptr
                                 ? plans[i].name
                                 : "COM" + std::to_string(i + 1);
    sim::Port *port =
        sim::AddScriptedPort(name, plans[i].fault, 0, plans[i].modem);
    if (port != nullptr && plans[i].writeError != 0) {
      port->writeError = plans[i].writeError;
    }
  }
  sim::QueueKey(27, VK_ESCAPE);
  const std::string out = sim::RunTool(arguments);
  EXPECT_EQ(sim::OpenHandles(), 0u);
  EXPECT_EQ(sim::ThreadHandles(), 0u);
  const size_t start = expected::kHeaderBlock.size();
  const size_t footer = out.rfind(expected::kFooter);
  if (out.rfind(expected::kHeaderBlock, 0) != 0 || footer == std::string::npos) {
    ADD_FAILURE() << "no whole table: " << out;
    return {out, sim::Now()};
  }
  return {out.substr(start, footer - start), sim::Now()};
}

Scan OneAfterAnother(const std::vector<PortPlan> &plans) {
  return RunScan(plans, {});
}
Scan InParallel(const std::vector<PortPlan> &plans) {
  return RunScan(plans, {"--parallel"});
}

// The table's turns: what comes before the first dash rule (the first
// opens' diagnostics), then each port's rule and what follows it.
std::vector<std::string> Turns(const std::string &table) {
  std::vector<std::string> turns;
  size_t from = 0;
  for (size_t rule = table.find(kDashes); rule != std::string::npos;
       rule = table.find(kDashes, rule + 1)) {
    turns.push_back(table.substr(from, rule - from));
    from = rule;
  }
  turns.push_back(table.substr(from));
  return turns;
}

TEST(Parallel, TheTableIsTheSameBytesAsOneAfterAnother) {
  // The longest text a turn can print: the longest name, and every write
  // and the reopen's settings failing with the widest number.
  static const std::string kLongestName(kMaxPortNameLength, 'L');
  std::vector<PortPlan> widest{{sim::PortFault::kStateUnreadableAtSecondRate,
                                nullptr, 0x80000000u, kLongestName.c_str()}};
  struct Case {
    const char *title;
    std::vector<PortPlan> plans;
  };
  const Case kCases[] = {
      {"every persona", EveryPersona()},
      {"every fault, a modem that answers at 9600", EveryFault("standard")},
      {"every fault, a modem that answers at 115200 only (the fallback rate)",
       EveryFault("fast-only")},
      {"every fault, nothing on the line", EveryFault("silent")},
      {"missing ports and failed writes between answering modems",
       {{sim::PortFault::kMissing, nullptr, 0},
        {sim::PortFault::kNone, FindPersona("standard"), 0},
        {sim::PortFault::kMissing, nullptr, 0},
        {sim::PortFault::kNone, FindPersona("standard"), ERROR_GEN_FAILURE},
        {sim::PortFault::kNone, FindPersona("fast-only"), 0},
        {sim::PortFault::kWritesFail, FindPersona("fast-only"), 0}}},
      {"the widest turn", widest},
      {"all of them in one list",
       Concatenated({EveryPersona(), EveryFault("standard"),
                     EveryFault("fast-only"), widest})},
  };
  for (const Case &c : kCases) {
    const Scan one = OneAfterAnother(c.plans);
    const Scan all = InParallel(c.plans);
    EXPECT_EQ(all.table, one.table) << c.title;
    EXPECT_EQ(sim::CallsOf("CreateThread").size(), c.plans.size()) << c.title;
    // Every turn's text (after the opening pass's) within what its
    // TurnText is sized for.
    const std::vector<std::string> turns = Turns(one.table);
    for (size_t i = 1; i < turns.size(); i++) {
      EXPECT_LE(turns[i].size(), kLongestTurnTextBytes)
          << c.title << ", turn " << i;
    }
  }
}

// The pool: half the modems answer, half stay silent. One after
// another the scan costs the sum of the turns; in parallel, the slowest turn,
// to the millisecond.
TEST(Parallel, SixtyFourPortsTakeTheTimeOfTheSlowest) {
  const PortPlan answering{sim::PortFault::kNone, FindPersona("standard"), 0};
  const PortPlan silent{sim::PortFault::kNone, FindPersona("silent"), 0};
  const int64_t answeringMs = OneAfterAnother({answering}).ms;
  const int64_t silentMs = OneAfterAnother({silent}).ms;
  ASSERT_GT(answeringMs, 0);
  ASSERT_GT(silentMs, 0);

  std::vector<PortPlan> pool;
  for (int i = 0; i < 64; i++) pool.push_back(i % 2 == 0 ? answering : silent);
  const Scan all = InParallel(pool);
  EXPECT_EQ(all.ms, std::max(answeringMs, silentMs));
  const Scan one = OneAfterAnother(pool);
  EXPECT_EQ(one.ms, 32 * answeringMs + 32 * silentMs);
  EXPECT_EQ(all.table, one.table);

  // The slowest a turn can be, 64 times over, still takes one turn.
  std::vector<PortPlan> slowest(
      64, {sim::PortFault::kNone, FindPersona("drip"), 0});
  EXPECT_LE(InParallel(slowest).ms, turn_bound::kTurnBoundMs);
}

// A port whose writes fail, or whose reopen fails, changes its own turn's
// text and no other's.
TEST(Parallel, AFaultInOnePortChangesOnlyItsTurn) {
  const std::vector<PortPlan> pool{
      {sim::PortFault::kNone, FindPersona("standard"), 0},
      {sim::PortFault::kNone, FindPersona("silent"), 0},
      {sim::PortFault::kNone, FindPersona("fast-only"), 0},
      {sim::PortFault::kNone, FindPersona("fast-only"), 0},
      {sim::PortFault::kNone, FindPersona("slow-card"), 0},
      {sim::PortFault::kNone, FindPersona("urc-inside"), 0}};
  const size_t kFaulty = 3;
  const std::vector<std::string> clean = Turns(InParallel(pool).table);
  ASSERT_EQ(clean.size(), pool.size() + 1);

  const sim::PortFault kFaults[] = {sim::PortFault::kWritesFail,
                                    sim::PortFault::kSecondRateRefused,
                                    sim::PortFault::kHeld};
  for (const sim::PortFault fault : kFaults) {
    std::vector<PortPlan> faulty = pool;
    faulty[kFaulty].fault = fault;
    const std::vector<std::string> turns = Turns(InParallel(faulty).table);
    ASSERT_EQ(turns.size(), clean.size()) << sim::PortFaultName(fault);
    for (size_t i = 1; i < turns.size(); i++) {
      if (i == kFaulty + 1) {
        EXPECT_NE(turns[i], clean[i]) << sim::PortFaultName(fault);
      } else {
        EXPECT_EQ(turns[i], clean[i])
            << sim::PortFaultName(fault) << ", turn " << i;
      }
    }
  }
}

// When threads run out, the turns that got none are taken on the scan's own
// thread in their place: the same table, every thread waited for.
TEST(Parallel, TurnsWithoutAThreadAreTakenInTheirPlace) {
  const std::vector<PortPlan> pool =
      Concatenated({EveryFault("standard"), EveryFault("fast-only")});
  const Scan one = OneAfterAnother(pool);
  for (const DWORD from : {DWORD{0}, DWORD{1}, DWORD{5}}) {
    sim::Reset();
    for (size_t i = 0; i < pool.size(); i++) {
      sim::AddScriptedPort("COM" + std::to_string(i + 1), pool[i].fault, 0,
                           pool[i].modem);
    }
    sim::FailThreadsFrom(from);
    sim::QueueKey(27, VK_ESCAPE);
    const std::string out = sim::RunTool({"-p"});
    EXPECT_NE(out.find(one.table), std::string::npos) << "from " << from;
    EXPECT_EQ(sim::ThreadHandles(), 0u);
    EXPECT_EQ(sim::OpenHandles(), 0u);
  }
}

// Enter scans again the same way: the same two tables as one after another,
// each scan with a thread per port.
TEST(Parallel, EnterRescansInParallelToo) {
  std::string outs[2];
  for (int inParallel = 0; inParallel < 2; inParallel++) {
    sim::Reset();
    sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0,
                         FindPersona("standard"));
    sim::AddScriptedPort("COM2", sim::PortFault::kNone, 0,
                         FindPersona("silent"));
    sim::QueueKey(13, VK_RETURN);
    sim::QueueKey(27, VK_ESCAPE);
    outs[inParallel] =
        sim::RunTool(inParallel != 0 ? std::vector<std::string>{"-p"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(sim::CallsOf("CreateThread").size(), inParallel != 0 ? 4u : 0u);
    EXPECT_EQ(sim::KeysLeft(), 0u);
  }
  EXPECT_EQ(outs[1], outs[0]);
  EXPECT_NE(outs[0].find(expected::kHeaderBlock, 1), std::string::npos);
}

// With --json the ports in parallel give the same document, and the same exit
// status, as one after another.
TEST(Parallel, TheJsonDocumentIsTheSameInParallel) {
  const std::vector<PortPlan> pool = Concatenated(
      {EveryPersona(), EveryFault("standard"), EveryFault("fast-only")});
  sim::ToolRun runs[2];
  for (int inParallel = 0; inParallel < 2; inParallel++) {
    sim::Reset();
    for (size_t i = 0; i < pool.size(); i++) {
      sim::AddScriptedPort("COM" + std::to_string(i + 1), pool[i].fault, 0,
                           pool[i].modem);
    }
    runs[inParallel] = sim::RunToolForStatus(
        inParallel != 0 ? std::vector<std::string>{"--json", "-p"}
                        : std::vector<std::string>{"--json"});
    EXPECT_EQ(sim::CallsOf("CreateThread").size(),
              inParallel != 0 ? pool.size() : 0u);
    EXPECT_EQ(sim::ThreadHandles(), 0u);
  }
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_NE(runs[0].out.find("\"answered\""), std::string::npos);
}

}  // namespace
