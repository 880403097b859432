// --details on the simulated platform: the table byte for byte the same with
// and without it for every persona, one after another and in parallel; the
// person's block and the JSON record of each makers' modem, to the byte;
// only read queries written, in their order, the card commands only where
// AT+CCID gave no number; a late AT+COPS? waited for; the bound of a port's
// dialogue on the virtual clock; a silent port costs what it costs without
// the option; Enter rescans with the details again.
#include "probe/details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modem/modem_model.h"
#include "modem/modem_persona.h"
#include "platform/detail_queries.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"
#include "ports/port_details.h"
#include "tests/device_name.h"
#include "tests/expected_table.h"
#include "tests/turn_bound.h"

namespace {

// Every persona on a port of its own, COM1, COM2, ... in the list's order.
std::vector<std::string> EveryPersona() {
  std::vector<std::string> names;
  for (const auto &entry : PersonaList()) names.push_back(entry.first);
  return names;
}

void SetUpPorts(const std::vector<std::string> &personas) {
  for (size_t i = 0; i < personas.size(); i++) {
    const std::string name = "COM" + std::to_string(i + 1);
    sim::AddRegistryValue("\\Device\\Serial" + std::to_string(i), name);
    sim::AddPort(name, personas[i]);
  }
}

struct Scan {
  std::string out;
  int64_t ms;
};

Scan RunScan(const std::vector<std::string> &personas,
             const std::vector<std::string> &arguments) {
  sim::Reset();
  SetUpPorts(personas);
  sim::QueueKey(27, VK_ESCAPE);
  const std::string out = sim::RunTool(arguments);
  EXPECT_EQ(sim::OpenHandles(), 0u);
  return {out, sim::Now()};
}

// What a run printed after the table (header block to footer).
std::string AfterTheTable(const std::string &out, const std::string &table) {
  if (out.compare(0, table.size(), table) != 0) {
    ADD_FAILURE() << "the table differs:\n" << out;
    return "";
  }
  return out.substr(table.size());
}

TEST(Details, TheTableIsTheSameBytesForEveryPersona) {
  const std::vector<std::string> all = EveryPersona();
  const Scan plain = RunScan(all, {});
  const Scan details = RunScan(all, {"--details"});
  const Scan inParallel = RunScan(all, {"-p"});
  const Scan atOnceDetails = RunScan(all, {"-p", "-d"});
  EXPECT_EQ(inParallel.out, plain.out);
  const std::string blocks = AfterTheTable(details.out, plain.out);
  EXPECT_FALSE(blocks.empty());
  // In parallel, the same table and the same blocks.
  EXPECT_EQ(atOnceDetails.out, details.out);
  // Each persona alone, too: its row is that of the scan without the option.
  for (const std::string &persona : all) {
    SCOPED_TRACE(persona);
    const Scan alone = RunScan({persona}, {});
    const Scan aloneDetails = RunScan({persona}, {"-d"});
    AfterTheTable(aloneDetails.out, alone.out);
  }
}

// ---- The person's block -----------------------------------------------------

std::string Block(
    const std::vector<std::pair<std::string, std::string>> &lines) {
  std::string block = Device("COM1") + "\n";
  for (const auto &[label, value] : lines) {
    block += "  " + label + std::string(11 - label.size(), ' ') + value + "\n";
  }
  return block + "\n";
}

struct BlockCase {
  const char *persona;
  std::string block;
};

const BlockCase kBlockCases[] = {
    {"standard", Block({{"maker:", "modem_sim"},
                        {"model:", "standard"},
                        {"firmware:", "1.0.0"},
                        {"IMEI:", "356938035643809"},
                        {"IMSI:", "460001234567890"},
                        {"SIM:", "ready"},
                        {"CREG:", "home network"},
                        {"CEREG:", "home network"},
                        {"operator:", "CHINA MOBILE"}})},
    {"ec25", Block({{"maker:", "Quectel"},
                    {"model:", "EC25"},
                    {"firmware:", "EC25EFAR06A06M4G"},
                    {"IMEI:", "866758041234564"},
                    {"IMSI:", "460023209178650"},
                    {"SIM:", "ready"},
                    {"CREG:", "home network"},
                    {"CEREG:", "home network (area D5C8, cell 0BA3F201)"},
                    {"operator:", "CHINA MOBILE"},
                    {"card:", "89860025128306012478, from AT+QCCID"}})},
    {"sim7600", Block({{"maker:", "SIMCOM INCORPORATED"},
                       {"model:", "SIMCOM_SIM7600E-H"},
                       {"firmware:", "LE20B04SIM7600M22"},
                       {"IMEI:", "867584030123454"},
                       {"IMSI:", "460013187601023"},
                       {"SIM:", "ready"},
                       {"CREG:", "home network"},
                       {"CEREG:", "home network"},
                       {"operator:", "46001"},
                       {"card:", "89860318760102393516, from AT+CICCID"}})},
    {"me909s", Block({{"maker:", "Huawei Technologies Co., Ltd."},
                      {"model:", "ME909s-821"},
                      {"firmware:", "11.617.01.00.00"},
                      {"IMEI:", "867223020069589"},
                      {"IMSI:", "460011876543210"},
                      {"SIM:", "ready"},
                      {"CREG:", "home network (area 2540, cell 06B3A8A1)"},
                      {"CEREG:", "home network (area 2540, cell 06B3A8A1)"},
                      {"operator:", "CHN-UNICOM"},
                      {"card:", "89860011876543210983, from AT^ICCID?"}})},
    // The card's number came from the table's AT+CCID: no line for it.
    {"sara-r410m",
     Block({{"maker:", "u-blox"},
            {"model:", "SARA-R410M-02B"},
            {"firmware:", "L0.0.00.00.05.06 [Feb 03 2018 13:00:41]"},
            {"IMEI:", "004999010640000"},
            {"IMSI:", "222107701772423"},
            {"SIM:", "ready"},
            {"CREG:", "not registered"},
            {"CEREG:", "home network (area 0001, cell 01A2D001)"},
            {"operator:", "vodafone IT"}})},
    {"le910c1", Block({{"maker:", "Telit"},
                       {"model:", "LE910C1-EU"},
                       {"firmware:", "25.30.226"},
                       {"IMEI:", "354411100123455"},
                       {"IMSI:", "222013456789012"},
                       {"SIM:", "ready"},
                       {"CREG:", "home network"},
                       {"CEREG:", "home network"},
                       {"operator:", "I TIM"},
                       {"card:", "89390100002452301868, from AT+ICCID"}})},
    {"mc7455",
     Block({{"maker:", "Sierra Wireless, Incorporated"},
            {"model:", "MC7455"},
            {"firmware:",
             "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44"},
            {"IMEI:", "359072060000003"},
            {"IMSI:", "310410123456789"},
            {"SIM:", "ready"},
            {"CREG:", "home network"},
            {"CEREG:", "home network"},
            {"operator:", "AT&T"},
            {"card:", "89014103211118510720, from AT+CRSM=176,12258,0,0,10"}})},
    {"sim800-pin",
     Block({{"maker:", "SIMCOM_Ltd"},
            {"model:", "SIMCOM_SIM800"},
            {"firmware:", "1418B04SIM800C24"},
            {"IMEI:", "868100012345673"},
            {"IMSI:", "not given"},
            {"SIM:",
             "PIN needed: the SIM waits for its PIN, and smsprobe sends none"},
            {"CREG:", "not registered"},
            {"CEREG:", "not given"},
            {"operator:", "not given"}})},
    {"no-sim", Block({{"maker:", "modem_sim"},
                      {"model:", "standard"},
                      {"firmware:", "1.0.0"},
                      {"IMEI:", "356938035643809"},
                      {"IMSI:", "not given"},
                      {"SIM:", "not inserted"},
                      {"CREG:", "not registered"},
                      {"CEREG:", "not registered"},
                      {"operator:", "not given"}})},
    // A modem that answers nothing of the details but AT, the card and the
    // signal gets its block all the same: nothing given.
    {"nothing-more", Block({{"maker:", "not given"},
                            {"model:", "not given"},
                            {"firmware:", "not given"},
                            {"IMEI:", "not given"},
                            {"IMSI:", "not given"},
                            {"SIM:", "not given"},
                            {"CREG:", "not given"},
                            {"CEREG:", "not given"},
                            {"operator:", "not given"}})},
    // No AT answer: no block.
    {"silent", ""},
    {"lower-ok", ""},
};

// A modem of the table's three commands only: ERROR to every other.
ModemPersona ThreeCommandsOnly() {
  ModemPersona p = *FindPersona("standard");
  p.name = "nothing-more";
  p.replies.resize(3);
  return p;
}

TEST(Details, TheBlockOfEachModem) {
  const ModemPersona nothingMore = ThreeCommandsOnly();
  for (const BlockCase &c : kBlockCases) {
    SCOPED_TRACE(c.persona);
    const bool scripted = std::strcmp(c.persona, "nothing-more") == 0;
    sim::Reset();
    if (scripted) {
      sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0, &nothingMore);
    } else {
      SetUpPorts({c.persona});
    }
    sim::QueueKey(27, VK_ESCAPE);
    const std::string with = sim::RunTool({"-d"});
    sim::Reset();
    if (scripted) {
      sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0, &nothingMore);
    } else {
      SetUpPorts({c.persona});
    }
    sim::QueueKey(27, VK_ESCAPE);
    const std::string without = sim::RunTool();
    EXPECT_EQ(AfterTheTable(with, without), c.block);
  }
}

// ---- The JSON record
// ---------------------------------------------------------

struct JsonCase {
  const char *persona;
  std::string details;  // the record's tail from "details" on
};

const JsonCase kJsonCases[] = {
    {"ec25",
     "\"details\": {\"manufacturer\": \"Quectel\", \"model\": \"EC25\", "
     "\"revision\": \"EC25EFAR06A06M4G\", \"imei\": \"866758041234564\", "
     "\"imsi\": \"460023209178650\", \"sim\": \"ready\", "
     "\"creg\": {\"state\": \"home\", \"lac\": null, \"ci\": null}, "
     "\"cereg\": {\"state\": \"home\", \"lac\": \"D5C8\", \"ci\": "
     "\"0BA3F201\"}, \"operator\": {\"value\": \"CHINA MOBILE\", "
     "\"command\": \"AT+COPS?\"}, \"iccid\": {\"value\": "
     "\"89860025128306012478\", \"command\": \"AT+QCCID\"}}}"},
    {"sara-r410m",
     "\"details\": {\"manufacturer\": \"u-blox\", \"model\": "
     "\"SARA-R410M-02B\", \"revision\": \"L0.0.00.00.05.06 [Feb 03 2018 "
     "13:00:41]\", \"imei\": \"004999010640000\", \"imsi\": "
     "\"222107701772423\", \"sim\": \"ready\", \"creg\": {\"state\": "
     "\"not-registered\", \"lac\": null, \"ci\": null}, \"cereg\": "
     "{\"state\": \"home\", \"lac\": \"0001\", \"ci\": \"01A2D001\"}, "
     "\"operator\": {\"value\": \"vodafone IT\", \"command\": \"AT+COPS?\"}, "
     "\"iccid\": {\"value\": \"8939107800023416395\", \"command\": "
     "\"AT+CCID\"}}}"},
    {"mc7455",
     "\"details\": {\"manufacturer\": \"Sierra Wireless, Incorporated\", "
     "\"model\": \"MC7455\", \"revision\": \"SWI9X30C_02.24.05.06 r7040 "
     "CARMD-EV-FRMWR2 2017/05/19 23:40:44\", \"imei\": \"359072060000003\", "
     "\"imsi\": \"310410123456789\", \"sim\": \"ready\", \"creg\": "
     "{\"state\": \"home\", \"lac\": null, \"ci\": null}, \"cereg\": "
     "{\"state\": \"home\", \"lac\": null, \"ci\": null}, \"operator\": "
     "{\"value\": \"AT&T\", \"command\": \"AT+COPS?\"}, \"iccid\": "
     "{\"value\": \"89014103211118510720\", \"command\": "
     "\"AT+CRSM=176,12258,0,0,10\"}}}"},
    {"sim800-pin",
     "\"details\": {\"manufacturer\": \"SIMCOM_Ltd\", \"model\": "
     "\"SIMCOM_SIM800\", \"revision\": \"1418B04SIM800C24\", \"imei\": "
     "\"868100012345673\", \"imsi\": null, \"sim\": \"pin-needed\", "
     "\"creg\": {\"state\": \"not-registered\", \"lac\": null, \"ci\": "
     "null}, \"cereg\": null, \"operator\": null, \"iccid\": {\"value\": "
     "\"89860117851014783481\", \"command\": \"AT+CCID\"}}}"},
    {"no-sim-cme",
     "\"details\": {\"manufacturer\": \"modem_sim\", \"model\": "
     "\"standard\", \"revision\": \"1.0.0\", \"imei\": \"356938035643809\", "
     "\"imsi\": null, \"sim\": \"not-inserted\", \"creg\": {\"state\": "
     "\"not-registered\", \"lac\": null, \"ci\": null}, \"cereg\": "
     "{\"state\": \"not-registered\", \"lac\": null, \"ci\": null}, "
     "\"operator\": null, \"iccid\": null}}"},
    {"silent", "\"details\": null}"},
};

TEST(Details, TheJsonRecordOfEachModem) {
  for (const JsonCase &c : kJsonCases) {
    SCOPED_TRACE(c.persona);
    sim::Reset();
    SetUpPorts({c.persona});
    const sim::ToolRun with = sim::RunToolForStatus({"--json", "-d"});
    sim::Reset();
    SetUpPorts({c.persona});
    const sim::ToolRun without = sim::RunToolForStatus({"--json"});
    // The record is the one without the option, with "details" at its end.
    const std::string tail = "\"usb\": null";
    const size_t at = without.out.find(tail);
    ASSERT_NE(at, std::string::npos) << without.out;
    const std::string head = without.out.substr(0, at + tail.size()) + ", ";
    EXPECT_EQ(with.out.compare(0, head.size(), head), 0) << with.out;
    EXPECT_EQ(with.out.substr(head.size()), c.details + "\n]}\n");
    EXPECT_EQ(with.status, without.status);
  }
}

// In parallel, the same document as one after another.
TEST(Details, InParallelTheSameDocument) {
  sim::Reset();
  SetUpPorts(EveryPersona());
  const sim::ToolRun oneAfterAnother = sim::RunToolForStatus({"--json", "-d"});
  sim::Reset();
  SetUpPorts(EveryPersona());
  const sim::ToolRun inParallel = sim::RunToolForStatus({"-d", "--json", "-p"});
  EXPECT_EQ(inParallel.out, oneAfterAnother.out);
  EXPECT_EQ(inParallel.status, oneAfterAnother.status);
  EXPECT_NE(inParallel.out.find("\"details\": {"), std::string::npos);
}

// The command a card's number is said to come from is the very query sent.
TEST(Details, EachCardSourceNamesItsQuery) {
  EXPECT_EQ(CardSourceCommand(CardSource::kNone), nullptr);
  EXPECT_STREQ(CardSourceCommand(CardSource::kCcid), "AT+CCID");
  const struct {
    CardSource source;
    const char *query;
  } sources[] = {{CardSource::kQuectel, kQuectelCardQuery},
                 {CardSource::kTelit, kTelitCardQuery},
                 {CardSource::kSimcom, kSimcomCardQuery},
                 {CardSource::kHuawei, kHuaweiCardQuery},
                 {CardSource::kSimFile, kSimFileCardQuery}};
  for (const auto &c : sources) {
    EXPECT_EQ(std::string(CardSourceCommand(c.source)) + "\r", c.query);
  }
}

// Without --details, no record has the key, whatever the modem.
TEST(Details, WithoutTheOptionTheDocumentHasNoDetails) {
  sim::Reset();
  SetUpPorts(EveryPersona());
  const sim::ToolRun run = sim::RunToolForStatus({"--json"});
  EXPECT_EQ(run.out.find("details"), std::string::npos);
  EXPECT_EQ(sim::CallsOf("WriteFile(AT+CGMI").size(), 0u);
}

// ---- What is written
// ----------------------------------------------------------

std::vector<std::string> Written() {
  std::vector<std::string> sent;
  for (const std::string &call : sim::CallsOf("WriteFile(")) {
    sent.push_back(call.substr(10, call.find(", ") - 10));
  }
  return sent;
}

std::string Logged(const char *query) {
  std::string text = query;
  text.replace(text.size() - 1, 1, "\\r");
  return text;
}

std::vector<std::string> Logged(const std::vector<const char *> &queries) {
  std::vector<std::string> texts;
  for (const char *query : queries) texts.push_back(Logged(query));
  return texts;
}

const std::vector<const char *> kTable = {"AT\r", "AT+CCID\r", "AT+CSQ\r"};
const std::vector<const char *> kTableNoCard = {"AT\r", "AT+CCID\r"};
const std::vector<const char *> kNine = {
    kManufacturerQuery,   kModelQuery,           kRevisionQuery,
    kImeiQuery,           kSimStateQuery,        kImsiQuery,
    kCsRegistrationQuery, kEpsRegistrationQuery, kOperatorQuery};

std::vector<const char *> Joined(std::vector<std::vector<const char *>> parts) {
  std::vector<const char *> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct WriteCase {
  const char *persona;
  std::vector<const char *> written;
};

const WriteCase kWriteCases[] = {
    // AT+CCID gave the number: the nine, nothing more.
    {"standard", Joined({kTable, kNine})},
    {"sara-r410m", Joined({kTable, kNine})},
    {"sim800-pin", Joined({kTable, kNine})},
    // No SIM: the card commands would tell nothing more.
    {"no-sim", Joined({kTableNoCard, kNine})},
    {"no-sim-cme", Joined({kTableNoCard, kNine})},
    // The card commands in their order, up to the one that gives it.
    {"ec25", Joined({kTableNoCard, kNine, {kQuectelCardQuery}})},
    {"le910c1",
     Joined({kTableNoCard, kNine, {kQuectelCardQuery, kTelitCardQuery}})},
    {"sim7600",
     Joined({kTableNoCard,
             kNine,
             {kQuectelCardQuery, kTelitCardQuery, kSimcomCardQuery}})},
    {"me909s", Joined({kTableNoCard,
                       kNine,
                       {kQuectelCardQuery, kTelitCardQuery, kSimcomCardQuery,
                        kHuaweiCardQuery}})},
    {"mc7455", Joined({kTableNoCard,
                       kNine,
                       {kQuectelCardQuery, kTelitCardQuery, kSimcomCardQuery,
                        kHuaweiCardQuery, kSimFileCardQuery}})},
    // A port that did not answer AT is asked nothing more.
    {"silent", {"AT\r", "AT\r"}},
    {"lower-ok", {"AT\r", "AT\r"}},
};

TEST(Details, TheQueriesInTheirOrderAndOnlyWhereNeeded) {
  for (const WriteCase &c : kWriteCases) {
    SCOPED_TRACE(c.persona);
    RunScan({c.persona}, {"-d"});
    EXPECT_EQ(Written(), Logged(c.written));
  }
}

// Nothing but the table's commands and the read queries reaches a modem,
// whatever it answers: no ATE, no AT+CMEE, no AT+CREG=, no PIN.
TEST(Details, OnlyReadQueriesAreWritten) {
  std::vector<std::string> allowed = Logged(kTable);
  for (const char *query : kDetailQueries) allowed.push_back(Logged(query));
  RunScan(EveryPersona(), {"-d"});
  for (const std::string &sent : Written()) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), sent), allowed.end())
        << sent;
  }
  for (const char *query : kDetailQueries) {
    const std::string text = query;
    EXPECT_EQ(text.find("=") == std::string::npos,
              text.rfind("AT+CRSM=176,", 0) != 0)
        << text << ": only the READ BINARY of EF_ICCID carries values";
  }
}

// ---- Time
// ---------------------------------------------------------------------

// Telit's AT+COPS? answers 2 s after the command: within the wait, so the
// operator is known, and it costs about those 2 s.
TEST(Details, ALateOperatorIsWaitedFor) {
  const Scan plain = RunScan({"le910c1"}, {});
  const Scan details = RunScan({"le910c1"}, {"-d"});
  EXPECT_NE(details.out.find("operator:  I TIM\n"), std::string::npos)
      << details.out;
  const int64_t spent = details.ms - plain.ms;
  // The late one and ten more queries, each ended by the read's interval
  // time-out after its last byte.
  EXPECT_GE(spent, 2000 + 10 * turn_bound::kReadIntervalMs);
  EXPECT_LE(spent, 2000 + 11 * (turn_bound::kReadIntervalMs + 30));
}

// An answer that begins later than the wait allows is not waited for; the
// dialogue ends there, so that it does not fall into the next query's reply.
TEST(Details, AnAnswerLaterThanTheWaitEndsTheDialogue) {
  ModemPersona late = *FindPersona("ec25");
  late.name = "late";
  for (auto &reply : late.replies) {
    if (reply.command == "AT+COPS?") reply.parts[0].afterMs = 3000;
  }
  sim::Reset();
  sim::AddScriptedPort("COM1", sim::PortFault::kNone, 0, &late);
  sim::QueueKey(27, VK_ESCAPE);
  const std::string out = sim::RunTool({"-d"});
  EXPECT_EQ(Written(), Logged(Joined({kTableNoCard, kNine})));
  EXPECT_NE(out.find("operator:  not given\n"), std::string::npos) << out;
}

// The longest a port's details take, on the virtual clock: every persona
// under every fault, with and without a stall of its writes, takes at most
// kDetailsBoundMs more than without the option; the slowest comes within a
// read of it, so the bound is what ends it.
TEST(Details, NoPortsDetailsTakeLongerThanTheBound) {
  std::vector<const ModemPersona *> modems{nullptr};
  for (const auto &entry : PersonaList()) {
    modems.push_back(FindPersona(entry.first));
  }
  // A modem that echoes every query and never answers one.
  ModemPersona echoOnly = ThreeCommandsOnly();
  echoOnly.name = "echo-only";
  for (const char *query : kDetailQueries) {
    std::string command = query;
    command.pop_back();
    echoOnly.replies.push_back({command, {}});
  }
  modems.push_back(&echoOnly);
  // Modems that answer every query, each late, one just within the wait:
  // the queries would take far longer than the bound, which ends them, be
  // it in a query's wait or before a query is sent.
  std::vector<ModemPersona> late;
  for (const int64_t afterMs :
       {int64_t{500}, int64_t{kDetailsAnswerWaitMs} - 100}) {
    ModemPersona p = *FindPersona("no-echo");
    p.name = "late " + std::to_string(afterMs);
    for (auto &reply : p.replies) {
      if (reply.command.rfind("AT+", 0) == 0 && reply.command != "AT+CCID" &&
          reply.command != "AT+CSQ") {
        reply.parts[0].afterMs = afterMs;
      }
    }
    late.push_back(p);
  }
  for (const ModemPersona &p : late) modems.push_back(&p);
  int64_t worst = -1;
  std::string worstCase;
  for (const ModemPersona *modem : modems) {
    for (int f = 0; f < sim::kPortFaultCount; f++) {
      for (const int64_t stall :
           {int64_t{0}, turn_bound::LongestWriteMs("AT\r")}) {
        const auto fault = static_cast<sim::PortFault>(f);
        const std::string label = std::string(modem ? modem->name : "none") +
                                  ", " + sim::PortFaultName(fault) +
                                  ", stall " + std::to_string(stall);
        int64_t ms[2];
        for (int details = 0; details < 2; details++) {
          sim::Reset();
          sim::AddScriptedPort("COM1", fault, stall, modem);
          sim::QueueKey(27, VK_ESCAPE);
          sim::RunTool(details ? std::vector<std::string>{"-d"}
                               : std::vector<std::string>{});
          ms[details] = sim::Now();
        }
        const int64_t spent = ms[1] - ms[0];
        EXPECT_GE(spent, 0) << label;
        EXPECT_LE(spent, int64_t{kDetailsBoundMs}) << label;
        EXPECT_LE(ms[1], turn_bound::kTurnBoundMs + kDetailsBoundMs) << label;
        if (spent > worst) {
          worst = spent;
          worstCase = label;
        }
      }
    }
  }
  EXPECT_GE(worst, kDetailsBoundMs - turn_bound::kLongestReadMs) << worstCase;
}

// A port whose modem never answers AT costs exactly what it costs without
// the option, in time and in what is written: one after another and at
// once.
TEST(Details, APortThatDoesNotAnswerCostsTheSame) {
  for (const char *persona : {"silent", "babble", "trickle", "lower-ok", ""}) {
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
      SCOPED_TRACE(std::string(persona) + (mode.empty() ? "" : " -p"));
      std::vector<std::string> with = mode;
      with.push_back("-d");
      const Scan plain = RunScan({persona}, mode);
      const std::vector<std::string> plainWrites = Written();
      const Scan details = RunScan({persona}, with);
      EXPECT_EQ(details.ms, plain.ms);
      EXPECT_EQ(details.out, plain.out);
      EXPECT_EQ(Written(), plainWrites);
    }
  }
}

// In parallel, the scan with the details takes its slowest port's turn and
// details, not their sum.
TEST(Details, InParallelTheScanTakesItsSlowestPort) {
  const std::vector<std::string> pool = {"standard", "ec25",   "le910c1",
                                         "mc7455",   "silent", "sim7600"};
  int64_t slowest = 0;
  for (const std::string &persona : pool) {
    slowest = std::max(slowest, RunScan({persona}, {"-d"}).ms);
  }
  EXPECT_EQ(RunScan(pool, {"-p", "-d"}).ms, slowest);
}

// ---- Rescans
// ------------------------------------------------------------------

TEST(Details, EnterRescansWithTheDetailsAgain) {
  for (const char *mode : {"-d", "-p"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> arguments = {"--details"};
    if (std::strcmp(mode, "-p") == 0) arguments.push_back("-p");
    sim::Reset();
    SetUpPorts({"ec25", "silent"});
    sim::QueueKey(27, VK_ESCAPE);
    const std::string once = sim::RunTool(arguments);
    sim::Reset();
    SetUpPorts({"ec25", "silent"});
    sim::QueueKey(13, VK_RETURN);
    sim::QueueKey(27, VK_ESCAPE);
    const std::string twice = sim::RunTool(arguments);
    EXPECT_EQ(twice, once + once);
    EXPECT_EQ(sim::CallsOf("WriteFile(AT+QCCID").size(), 2u);
  }
}

}  // namespace
