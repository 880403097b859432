// --json on the simulated platform: the document to the byte for each kind
// of port, what the platform tells of a port passed through safely, one
// scan with no key read, the exit statuses, and a write error in both modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "modem/modem_model.h"
#include "modem/modem_persona.h"
#include "platform/exit_status.h"
#include "tests/device_name.h"

namespace {

struct PortSetup {
  const char *name;     // COM1: device \\.\COM1
  const char *persona;  // "" for no modem; nullptr for no such device
};

void SetUpPorts(const std::vector<PortSetup> &ports) {
  int index = 0;
  for (const PortSetup &port : ports) {
    sim::AddRegistryValue("\\Device\\Serial" + std::to_string(index++),
                          port.name);
    if (port.persona != nullptr) sim::AddPort(port.name, port.persona);
  }
}

// The records of a document, one per line as the tool writes them, after
// checking what surrounds them.
std::vector<std::string> Records(const std::string &document) {
  const std::string head = "{\"tool\": \"smsprobe\", \"version\": \"";
  EXPECT_EQ(document.rfind(head, 0), 0u) << document;
  std::vector<std::string> records;
  size_t at = document.find("\"ports\": [");
  if (at == std::string::npos) return records;
  at = document.find('\n', at);
  while (at != std::string::npos && document.compare(at, 4, "\n  {") == 0) {
    const size_t end = document.find('\n', at + 1);
    std::string line = document.substr(at + 3, end - at - 3);
    if (!line.empty() && line.back() == ',') line.pop_back();
    records.push_back(line);
    at = end;
  }
  if (records.empty()) {
    const std::string tail = "\"ports\": []}\n";
    EXPECT_EQ(document.find(tail), document.size() - tail.size()) << document;
  } else {
    EXPECT_EQ(document.substr(at), "\n]}\n") << document;
  }
  return records;
}

constexpr char kNoFacts[] =
    "\"holders\": [], \"lasting_names\": [], \"usb\": null}";

// The start of COM1's record: its name, its device as the document writes
// it, each backslash of the prefix doubled, and no description.
std::string Com1Start() {
  std::string device;
  for (char c : Device("COM1")) {
    if (c == '\\') device += '\\';
    device += c;
  }
  return "{\"name\": \"COM1\", \"device\": \"" + device +
         "\", \"description\": null, ";
}
const std::string kCom1Start = Com1Start();

struct RecordCase {
  const char *title;
  PortSetup port;
  std::string record;  // the whole record, as one line
};

const RecordCase kRecordCases[] = {
    {"a modem that answers at 9600",
     {"COM1", "standard"},
     kCom1Start +
         "\"state\": \"answered\", \"rate\": 9600, \"at\": true, "
         "\"iccid\": \"89860012345678901234\", "
         "\"card\": \": 89860012345678901234\", "
         "\"signal\": \": 17,99\", \"csq\": {\"rssi\": 17, \"ber\": "
         "99}, \"dbm\": -79, \"reason\": null, " +
         kNoFacts},
    {"a modem that answers at 115200 only",
     {"COM1", "fast-only"},
     kCom1Start +
         "\"state\": \"answered\", \"rate\": 115200, \"at\": true, "
         "\"iccid\": \"89860012345678901234\", "
         "\"card\": \": 89860012345678901234\", "
         "\"signal\": \": 17,99\", \"csq\": {\"rssi\": 17, \"ber\": "
         "99}, \"dbm\": -79, \"reason\": null, " +
         kNoFacts},
    // 未读卡 and 无信号 as \u escapes: the document is ASCII.
    {"a silent port",
     {"COM1", "silent"},
     kCom1Start +
         "\"state\": \"no-answer\", \"rate\": 115200, \"at\": false, "
         "\"iccid\": null, \"card\": \"\\u672a\\u8bfb\\u5361\", "
         "\"signal\": \"\\u65e0\\u4fe1\\u53f7\", \"csq\": null, "
         "\"dbm\": null, \"reason\": null, " +
         kNoFacts},
    {"no such device",
     {"COM1", nullptr},
     kCom1Start +
         "\"state\": \"unavailable\", \"rate\": null, \"at\": false, "
         "\"iccid\": null, \"card\": null, \"signal\": null, "
         "\"csq\": null, \"dbm\": null, \"reason\": {\"code\": "
         "\"open-failed\", \"text\": \"the port could not be "
         "opened\"}, " +
         kNoFacts},
    {"a card the modem cannot read",
     {"COM1", "no-sim"},
     kCom1Start +
         "\"state\": \"answered\", \"rate\": 9600, \"at\": true, "
         "\"iccid\": null, \"card\": \"\\u672a\\u8bfb\\u5361\", "
         "\"signal\": \"\\u65e0\\u4fe1\\u53f7\", \"csq\": null, "
         "\"dbm\": null, \"reason\": null, " +
         kNoFacts},
};

TEST(JsonDocument, EachKindOfPortToTheByte) {
  for (const RecordCase &c : kRecordCases) {
    sim::Reset();
    SetUpPorts({c.port});
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u) << c.title;
    EXPECT_EQ(records[0], c.record) << c.title;
  }
}

// The values the probe learnt, for the replies modems give: the rest of
// each record is as above.
struct ValueCase {
  const char *persona;
  const char *iccid;  // JSON text
  const char *card;
  const char *csq;
  const char *dbm;
};

const ValueCase kValueCases[] = {
    {"ccid-quoted", "\"89860012345678901234\"",
     "\": \\\"89860012345678901234\\\"\"", "{\"rssi\": 17, \"ber\": 99}",
     "-79"},
    {"ccid-19f", "\"8986001234567890123\"", "\": 8986001234567890123F\"",
     "{\"rssi\": 17, \"ber\": 99}", "-79"},
    {"ccid-bare", "\"89860012345678901234\"", "\"89860012345678901234\"",
     "{\"rssi\": 17, \"ber\": 99}", "-79"},
    {"no-signal", "\"89860012345678901234\"", "\": 89860012345678901234\"",
     "{\"rssi\": 99, \"ber\": 99}", "null"},
    {"csq-error", "\"89860012345678901234\"", "\": 89860012345678901234\"",
     "null", "null"},
    // The table's '?' for each byte a terminal must not get, and no ICCID.
    {"ccid-escape", "null", "\": 8986?[2J???0012345678\"",
     "{\"rssi\": 17, \"ber\": 99}", "-79"},
    {"ccid-8bit", "null", "\": 8986?" "?(???00123456789\"",
     "{\"rssi\": 17, \"ber\": 99}", "-79"},
    // The read ended in the number: the cell shows what came, and that is
    // no card's number.
    {"slow-card", "null", "\": 8986001234\"", "{\"rssi\": 17, \"ber\": 99}",
     "-79"},
    // Unsolicited lines before each answer: the values of the answers'
    // own lines.
    {"urc-before", "\"89860012345678901234\"", "\": 89860012345678901234\"",
     "{\"rssi\": 17, \"ber\": 99}", "-79"},
};

TEST(JsonDocument, ValuesTheProbeLearnt) {
  for (const ValueCase &c : kValueCases) {
    sim::Reset();
    SetUpPorts({{"COM1", c.persona}});
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u) << c.persona;
    const std::string &r = records[0];
    EXPECT_NE(r.find(std::string("\"iccid\": ") + c.iccid + ", \"card\": " +
                     c.card + ", "),
              std::string::npos)
        << c.persona << ": " << r;
    EXPECT_NE(r.find(std::string("\"csq\": ") + c.csq + ", \"dbm\": " + c.dbm +
                     ", "),
              std::string::npos)
        << c.persona << ": " << r;
  }
}

// A modem of the standard persona whose card query is answered with
// `parts`; the model keeps a pointer to its persona, which lives to the
// next Reset.
void AddModemWithCardReply(std::vector<ModemPersona::Part> parts) {
  static ModemPersona persona;
  persona = *FindPersona("standard");
  for (ModemPersona::Reply &reply : persona.replies) {
    if (reply.command == "AT+CCID") reply.parts = std::move(parts);
  }
  sim::AddRegistryValue("\\Device\\Serial0", "COM1");
  sim::AddPort("COM1").modem = std::make_unique<ModemModel>(persona);
}

// iccid holds a card's whole number or nothing: 18 to 22 digits (ITU-T
// E.118) that the reply held whole, ended by a line end, none of them cut
// off by the read or by the room for them. The card cell shows what it
// always showed.
TEST(JsonDocument, IccidOnlyOfAWholeCardNumber) {
  const std::string ok = "\r\n\r\nOK\r\n";
  const struct {
    const char *title;
    std::vector<ModemPersona::Part> parts;  // after the card query's CR
    const char *iccid;                      // JSON text
    std::string card;                       // the cell, as JSON text
  } cases[] = {
      {"20 digits",
       {{20, "\r\n+CCID: 89860012345678901234" + ok}},
       "\"89860012345678901234\"",
       "\": 89860012345678901234\""},
      {"19 digits and the filler F",
       {{20, "\r\n+CCID: 8986001234567890123F" + ok}},
       "\"8986001234567890123\"",
       "\": 8986001234567890123F\""},
      {"18 digits, the fewest",
       {{20, "\r\n+CCID: 898600123456789012" + ok}},
       "\"898600123456789012\"",
       "\": 898600123456789012\""},
      {"22 digits, the most",
       {{20, "\r\n+CCID: 8986001234567890123456" + ok}},
       "\"8986001234567890123456\"",
       "\": 8986001234567890123456\""},
      {"17 digits: too few",
       {{20, "\r\n+CCID: 89860012345678901" + ok}},
       "null",
       "\": 89860012345678901\""},
      {"23 digits: too many, the cell cut to 22",
       {{20, "\r\n+CCID: 89860012345678901234567" + ok}},
       "null",
       "\": 8986001234567890123456\""},
      {"40 digits, the cell cut to 22",
       {{20, "\r\n+CCID: " + std::string(40, '8') + ok}},
       "null",
       "\": " + std::string(22, '8') + "\""},
      {"a digit that is not one",
       {{20, "\r\n+CCID: 898600123456789O1234" + ok}},
       "null",
       "\": 898600123456789O1234\""},
      // The reply's first part ends the read; the rest comes after it.
      {"a slow card: the read ended in the number",
       {{1150, "\r\n+CCID: 8986001234"}, {1400, "5678901234\r\n" + ok}},
       "null",
       "\": 8986001234\""},
      {"a slow card: the read ended after the digits, before the line end",
       {{1150, "\r\n+CCID: 89860012345678901234"}, {1400, "\r\n" + ok}},
       "null",
       "\": 89860012345678901234\""},
      {"bare digits after an unsolicited line",
       {{5, "\r\n+CPIN: READY\r\n"}, {20, "\r\n89860012345678901234" + ok}},
       "\"89860012345678901234\"",
       "\"89860012345678901234\""},
      // The cell's 24 bytes cut the quoted number's last digit and quote;
      // the reply held it whole.
      {"22 digits quoted",
       {{20, "\r\n+CCID: \"8986001234567890123456\"" + ok}},
       "\"8986001234567890123456\"",
       "\": \\\"898600123456789012345\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    sim::Reset();
    AddModemWithCardReply(c.parts);
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(std::string("\"iccid\": ") + c.iccid +
                              ", \"card\": " + c.card + ", "),
              std::string::npos)
        << records[0];
  }
}

// -113 dBm at 0, 2 dB a step, -51 dBm at 31; 99 and anything above 31 are
// no figure.
TEST(JsonDocument, DbmFromRssi) {
  const struct {
    const char *csq;
    const char *dbm;
  } cases[] = {{"0,0", "-113"}, {"1,99", "-111"}, {"31,7", "-51"},
               {"32,99", "null"}, {"99,99", "null"}};
  for (const auto &c : cases) {
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    // The model keeps a pointer to its persona: it lives to the next Reset.
    static ModemPersona persona;
    persona = *FindPersona("standard");
    for (ModemPersona::Reply &reply : persona.replies) {
      if (reply.command != "AT+CSQ") continue;
      reply.parts = {{20, std::string("\r\n+CSQ: ") + c.csq + "\r\n\r\nOK\r\n"}};
    }
    sim::AddPort("COM1").modem = std::make_unique<ModemModel>(persona);
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u) << c.csq;
    EXPECT_NE(records[0].find(std::string("\"dbm\": ") + c.dbm + ","),
              std::string::npos)
        << c.csq << ": " << records[0];
  }
}

// csq and dbm come from the signal reply's whole value, as the probe took
// it, not from its cell, which holds the value's first 11 bytes: blanks
// that push the numbers out of the cell hide nothing, and a word beyond it
// makes the value no RSSI and BER.
TEST(JsonDocument, SignalFromTheReplyNotFromItsCell) {
  const struct {
    const char *reply;   // the signal query's answer line
    const char *record;  // the signal's cell, csq and dbm, as JSON text
  } cases[] = {
      {"+CSQ:        17,99",
       "\"signal\": \":        17\", \"csq\": {\"rssi\": 17, \"ber\": 99}, "
       "\"dbm\": -79, "},
      {"+CSQ: 17,99      dBm",
       "\"signal\": \": 17,99    \", \"csq\": null, \"dbm\": null, "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reply);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    // The model keeps a pointer to its persona: it lives to the next Reset.
    static ModemPersona persona;
    persona = *FindPersona("standard");
    for (ModemPersona::Reply &reply : persona.replies) {
      if (reply.command != "AT+CSQ") continue;
      reply.parts = {{20, std::string("\r\n") + c.reply + "\r\n\r\nOK\r\n"}};
    }
    sim::AddPort("COM1").modem = std::make_unique<ModemModel>(persona);
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(c.record), std::string::npos) << records[0];
  }
}

// What the platform tells of a port goes into the record as it says it,
// made safe: a quote and a backslash escaped, a character beyond ASCII as
// \u (a pair above U+FFFF), a control character and every byte that is not
// UTF-8 as '?'.
TEST(JsonDocument, PlatformFactsPassedThroughSafely) {
  sim::Reset();
  sim::AddRegistryValue("\\Device\\Serial0", "ttyUSB2");
  sim::AddRegistryValue("\\Device\\Serial1", "ttyUSB3");
  sim::Port &answering = sim::AddPort("ttyUSB2", "standard");
  answering.facts.devicePath = "/dev/ttyUSB2";
  answering.facts.description = "AT \xE2\x80\x94 \x07port";  // U+2014, BEL
  answering.facts.lastingNames = {"/dev/serial/by-id/usb-Q_EC25-if02-port0",
                                  "/dev/serial/by-path/pci-0:1.2:1.2-port0"};
  answering.facts.usb = true;
  UsbIdentity &usb = answering.facts.usbIdentity;
  usb.vendor = "2c7c";
  usb.product = "0125";
  usb.manufacturer = "Qu\xC3\xA9\"l\\";  // Qué"l\ in UTF-8
  usb.model = "EC25 \xF0\x9F\x93\xB6";   // U+1F4F6
  usb.serial = "";
  usb.interfaceNumber = 2;
  usb.location = "1-1.\xC0\xAF";  // an overlong '/', no UTF-8
  // A reason is an unavailable port's only: an answering one has none.
  answering.facts.reason = PortReason::kMissing;
  answering.facts.reasonText = "no such device";
  sim::Port &held = sim::AddPort("ttyUSB3", "standard");
  held.heldByOther = true;
  held.facts.devicePath = "/dev/ttyUSB3";
  held.facts.reason = PortReason::kHeld;
  held.facts.reasonText = "in use by mini\x1b[2Jcom (pid 812)";
  held.facts.holders = {{812, "mini\x1b[2Jcom"}, {9, "\xFF\xC3(x\xE6\x9C"}};

  const std::vector<std::string> records =
      Records(sim::RunToolForStatus({"--json"}).out);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(
      records[0].find("{\"name\": \"ttyUSB2\", \"device\": \"/dev/ttyUSB2\", "
                      "\"description\": \"AT \\u2014 ?port\", "
                      "\"state\": \"answered\""),
      std::string::npos)
      << records[0];
  EXPECT_NE(
      records[0].find(
          "\"reason\": null, \"holders\": [], \"lasting_names\": "
          "[\"/dev/serial/by-id/usb-Q_EC25-if02-port0\", "
          "\"/dev/serial/by-path/pci-0:1.2:1.2-port0\"], \"usb\": "
          "{\"vendor\": \"2c7c\", \"product\": \"0125\", \"manufacturer\": "
          "\"Qu\\u00e9\\\"l\\\\\", \"model\": \"EC25 \\ud83d\\udcf6\", "
          "\"serial\": null, \"interface\": 2, \"location\": \"1-1.??\"}}"),
      std::string::npos)
      << records[0];
  EXPECT_NE(records[1].find(
                "\"state\": \"unavailable\", \"rate\": null, \"at\": false, "),
            std::string::npos)
      << records[1];
  EXPECT_NE(records[1].find(
                "\"reason\": {\"code\": \"held\", \"text\": \"in use by "
                "mini?[2Jcom (pid 812)\"}, \"holders\": [{\"pid\": 812, "
                "\"command\": \"mini?[2Jcom\"}, {\"pid\": 9, \"command\": "
                "\"?" "?(x?" "?\"}], \"lasting_names\": [], \"usb\": null}"),
            std::string::npos)
      << records[1];
}

// A port that answered keeps a reason that came during its probe (the
// modem went away, or fell silent), since with --json the record is the
// only place it is told; any other reason is an unavailable port's only.
TEST(JsonDocument, AnAnsweringPortKeepsWhatHappenedDuringItsProbe) {
  struct Case {
    PortReason reason;
    const char *text;
    const char *expected;  // the record's reason
  };
  const Case cases[] = {
      {PortReason::kWentAway, "went away during its probe (Input/output error)",
       "\"reason\": {\"code\": \"went-away\", \"text\": \"went away during "
       "its probe (Input/output error)\"}, "},
      {PortReason::kStoppedAnswering, "stopped answering during its probe",
       "\"reason\": {\"code\": \"stopped-answering\", \"text\": \"stopped "
       "answering during its probe\"}, "},
      {PortReason::kHeld, "in use by minicom (pid 812)", "\"reason\": null, "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "ttyUSB2");
    sim::Port &port = sim::AddPort("ttyUSB2", "standard");
    port.facts.devicePath = "/dev/ttyUSB2";
    port.facts.reason = c.reason;
    port.facts.reasonText = c.text;
    const std::vector<std::string> records =
        Records(sim::RunToolForStatus({"--json"}).out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"state\": \"answered\""), std::string::npos)
        << records[0];
    EXPECT_NE(records[0].find(c.expected), std::string::npos) << records[0];
  }
}

TEST(JsonDocument, OneScanNoKeyNoTableAndThePortsPutBack) {
  sim::Reset();
  SetUpPorts({{"COM1", "standard"}, {"COM2", nullptr}, {"COM3", ""}});
  sim::FindPort(Device("COM3"))->writeError = ERROR_GEN_FAILURE;
  sim::QueueKey(13, VK_RETURN);
  const sim::ToolRun run = sim::RunToolForStatus({"--json"});
  const std::string &out = run.out;
  EXPECT_EQ(run.status, kStatusDone);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Records(out).size(), 3u);
  // Nothing of the table, the serial step's messages or the prompt.
  EXPECT_EQ(out.find("filure"), std::string::npos) << out;
  EXPECT_EQ(out.find("WriteComm"), std::string::npos) << out;
  EXPECT_EQ(out.find("-----"), std::string::npos) << out;
  for (const char c : out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
  }
  EXPECT_EQ(sim::KeysLeft(), 1u);
  EXPECT_TRUE(sim::CallsOf("ReadConsoleInputA").empty());
  EXPECT_TRUE(sim::CallsOf("CreateFileA(CONIN$").empty());
  EXPECT_EQ(sim::OpenHandles(), 0u);
  EXPECT_EQ(sim::CallsOf("RegOpenKeyExA").size(), 1u);
}

TEST(JsonDocument, StatusSaysWhetherAModemAnswered) {
  const struct {
    const char *title;
    std::vector<PortSetup> ports;
    int status;
  } cases[] = {
      {"one answering port among others",
       {{"COM1", ""}, {"COM2", nullptr}, {"COM3", "standard"}},
       kStatusDone},
      {"a silent port and a missing one",
       {{"COM1", ""}, {"COM2", nullptr}},
       kStatusNoneAnswered},
      {"a lower-case ok is no answer",
       {{"COM1", "lower-ok"}},
       kStatusNoneAnswered},
      {"no port at all", {}, kStatusNoneAnswered},
  };
  for (const auto &c : cases) {
    sim::Reset();
    SetUpPorts(c.ports);
    const sim::ToolRun run = sim::RunToolForStatus({"--json"});
    EXPECT_EQ(run.status, c.status) << c.title;
    EXPECT_EQ(run.err, "") << c.title;
    EXPECT_EQ(Records(run.out).size(), c.ports.size()) << c.title;
  }
}

// Standard output refuses every byte: the run says so on standard error and
// ends with the write error's status, with every port closed all the same.
TEST(JsonDocument, WriteErrorToldInBothModes) {
  for (const bool json : {false, true}) {
    sim::Reset();
    SetUpPorts({{"COM1", "standard"}});
    sim::QueueKey(27, VK_ESCAPE);
    sim::OutputToFullDevice();
    const sim::ToolRun run = sim::RunToolForStatus(
        json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    EXPECT_EQ(run.status, kStatusWriteError) << json;
    EXPECT_EQ(run.err, "smsprobe: write error: No space left on device\n")
        << json;
    EXPECT_EQ(sim::OpenHandles(), 0u) << json;
  }
  // Without a write error nothing is told and the table's run ends with 0.
  sim::Reset();
  sim::QueueKey(27, VK_ESCAPE);
  const sim::ToolRun run = sim::RunToolForStatus({});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, kStatusDone);
}

}  // namespace
