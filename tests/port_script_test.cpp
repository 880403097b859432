// Port scripts, the fuzzer's input: what bytes decode to, and that the seed
// written for each modem persona scans exactly like the persona itself.
#include "platform/sim/port_script.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "modem/modem_model.h"
#include "platform/detail_queries.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace std::string_literals;
// (reply index, due ms, bytes) for every part, in order.
using Parts = std::vector<std::tuple<int, int64_t, std::string>>;

Parts PartsOf(const sim::PortScript &script) {
  Parts parts;
  for (size_t r = 0; r < script.persona.replies.size(); r++) {
    for (const auto &part : script.persona.replies[r].parts) {
      parts.emplace_back(int(r), part.afterMs, part.bytes);
    }
  }
  return parts;
}

struct DecodeCase {
  const char *title;
  std::string input;
  sim::PortFault fault;
  Parts parts;
};

const DecodeCase kDecodeCases[] = {
    {"empty input: a sound port, replies empty", "", sim::PortFault::kNone, {}},
    {"fault taken modulo the count",
     "\x0C",
     sim::PortFault::kStateUnreadableAtFirstRate,
     {}},
    {"a part per reply, due little-endian",
     "\x08\x00\x00\x00"
     "\x02\x14\x00OK"
     "\x82\x10\x27xy"
     "\x81\xFF\xFFz"s,
     sim::PortFault::kShortWrites,
     {{0, 20, "OK"}, {1, 10000, "xy"}, {2, 65535, "z"}}},
    {"a reply skipped by an empty opening part",
     "\x00\x00\x00\x00"
     "\x80\x00\x00"
     "\x01\x05\x00q"s,
     sim::PortFault::kNone,
     {{1, 0, ""}, {1, 5, "q"}}},
    {"a part cut at the input's end",
     "\x00\x00\x00\x00\x7F\x01\x00"
     "ab"s,
     sim::PortFault::kNone,
     {{0, 1, "ab"}}},
    {"a header cut at the input's end",
     "\x00\x00\x00\x00\x03\x05"s,
     sim::PortFault::kNone,
     {{0, 5, ""}}},
};

// The table's three commands and the --details queries.
constexpr size_t kScripted = 3 + std::size(kDetailQueries);

// An empty part opening each reply after the first, one more than there
// are, and a part after it: every reply gets its empty part, the rest is
// ignored.
DecodeCase PartsAfterTheLast() {
  DecodeCase c{"parts after the last command's reply ignored",
               "\x00\x00\x00\x00"s,
               sim::PortFault::kNone,
               {}};
  for (size_t reply = 1; reply <= kScripted; reply++) {
    c.input += "\x80\x00\x00"s;
    if (reply < kScripted) c.parts.emplace_back(int(reply), 0, "");
  }
  c.input += "\x01\x00\x00z";
  return c;
}

TEST(PortScript, Decodes) {
  std::vector<DecodeCase> cases(std::begin(kDecodeCases),
                                std::end(kDecodeCases));
  cases.push_back(PartsAfterTheLast());
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.title);
    const sim::PortScript script = sim::DecodePortScript(
        reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size());
    EXPECT_EQ(script.fault, c.fault);
    EXPECT_EQ(PartsOf(script), c.parts);
    ASSERT_EQ(script.persona.replies.size(), kScripted);
    EXPECT_EQ(script.persona.replies[1].command, "AT+CCID");
    // The queries of --details after the table's, in their order.
    EXPECT_EQ(script.persona.replies[3].command, "AT+CGMI");
    EXPECT_EQ(script.persona.replies[kScripted - 1].command,
              "AT+CRSM=176,12258,0,0,10");
    EXPECT_FALSE(script.details);
  }
}

TEST(PortScript, HeaderBytesSetTheModemAndTheLine) {
  const std::string none = "\x00\x00\x00\x00"s;
  const std::string all = "\x00\x5F\x67\x63"s;
  const auto quiet = sim::DecodePortScript(
      reinterpret_cast<const uint8_t *>(none.data()), none.size());
  const auto loud = sim::DecodePortScript(
      reinterpret_cast<const uint8_t *>(all.data()), all.size());
  EXPECT_EQ(
      std::make_tuple(quiet.persona.echo, quiet.persona.fastOnly,
                      quiet.persona.mute, quiet.persona.babbles, quiet.noModem,
                      quiet.writeStallMs, quiet.persona.dripMs),
      std::make_tuple(false, false, false, false, false, int64_t{0},
                      int64_t{0}));
  EXPECT_FALSE(quiet.details);
  EXPECT_TRUE(loud.details);
  EXPECT_EQ(
      std::make_tuple(loud.persona.echo, loud.persona.fastOnly,
                      loud.persona.mute, loud.persona.babbles, loud.noModem,
                      loud.writeStallMs, loud.persona.dripMs),
      std::make_tuple(true, true, true, true, true, int64_t{103}, int64_t{99}));
}

struct Scan {
  std::string output;
  std::vector<std::string> calls;
  int64_t ms;
};

Scan RunScan(const std::vector<std::string> &arguments = {}) {
  sim::QueueKey(27, VK_ESCAPE);
  Scan scan;
  scan.output = sim::RunTool(arguments);
  scan.calls = sim::Calls();
  scan.ms = sim::Now();
  return scan;
}

// The seed of a persona on a port with a fault: the same calls, bytes and
// times as the persona itself on that port, with --details too (the
// persona's ERROR to a card command it does not know included).
TEST(PortScript, EncodedPersonaScansLikeThePersona) {
  for (const auto &entry : PersonaList()) {
    for (const auto fault :
         {sim::PortFault::kNone, sim::PortFault::kStateUnreadableAtSecondRate,
          sim::PortFault::kShortWrites}) {
      for (const bool details : {false, true}) {
        SCOPED_TRACE(entry.first + " " + sim::PortFaultName(fault) +
                     (details ? " -d" : ""));
        const std::vector<std::string> arguments =
            details ? std::vector<std::string>{"-d"}
                    : std::vector<std::string>{};
        const ModemPersona *persona = FindPersona(entry.first);
        sim::Reset();
        sim::AddScriptedPort("COM1", fault, 0, persona);
        const Scan direct = RunScan(arguments);

        sim::PortScript script;
        script.fault = fault;
        script.persona = *persona;
        script.details = details;
        const std::string bytes = sim::EncodePortScript(script);
        sim::Reset();
        const sim::PortScript decoded = sim::DecodePortScript(
            reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        EXPECT_EQ(decoded.details, details);
        sim::AddScriptedPort("COM1", decoded.fault, decoded.writeStallMs,
                             &decoded.persona);
        const Scan scripted = RunScan(arguments);
        EXPECT_EQ(scripted.output, direct.output);
        EXPECT_EQ(scripted.calls, direct.calls);
        EXPECT_EQ(scripted.ms, direct.ms);
      }
    }
  }
}

}  // namespace
