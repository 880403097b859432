#include "modem/modem_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/comm_timeouts.h"
#include "probe/probe.h"
#include "serial/serial_line.h"

namespace {

using namespace std::string_literals;
using Chunks = std::vector<std::pair<int64_t, std::string>>;

const std::string kOk = "\r\nOK\r\n";
const std::string kCcid = "\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n";
const std::string kCsq = "\r\n+CSQ: 17,99\r\n\r\nOK\r\n";
const std::string kBanner =
    "\r\nModule firmware build 1.2.3, bench unit, all rights reserved\r\n";

ModemModel Make(const std::string &persona) {
  const ModemPersona *p = FindPersona(persona);
  EXPECT_NE(p, nullptr) << persona;
  return ModemModel(*p);
}

void Send(ModemModel &m, const std::string &bytes, int64_t at, uint32_t baud) {
  m.HostSent(bytes.data(), bytes.size(), at, baud);
}

// Everything the modem says, grouped by the moment it is due.
Chunks Drain(ModemModel &m) {
  Chunks out;
  for (int64_t t; (t = m.NextOutputTime()) != kNoModemOutput;) {
    out.emplace_back(t, m.TakeOutput(t, SIZE_MAX));
  }
  return out;
}

std::string Joined(const Chunks &chunks) {
  std::string all;
  for (const auto &c : chunks) all += c.second;
  return all;
}

// A read as the tool makes it, under the tool's time-outs and the same read
// rules as the platforms: at most `max` bytes, from startMs on. Returns the
// bytes and the moment it ended.
std::pair<std::string, int64_t> ReadLikeTheTool(ModemModel &m, int64_t startMs,
                                                size_t max = kReplyMaxBytes) {
  constexpr COMMTIMEOUTS kToolTimeouts = kPortTimeouts;
  std::string got;
  int64_t last = startMs;
  while (got.size() < max) {
    const int64_t limit =
        ReadDeadline(kToolTimeouts, static_cast<DWORD>(max), startMs,
                     static_cast<DWORD>(got.size()), last);
    const int64_t next = std::max(m.NextOutputTime(), startMs);
    if (next > limit) return {got, limit};
    got += m.TakeOutput(next, max - got.size());
    last = next;
  }
  return {got, last};
}

TEST(Personas, ListedNamesAreShortLowerCaseAndFound) {
  const auto list = PersonaList();
  ASSERT_GE(list.size(), 20u);
  std::set<std::string> seen;
  for (const auto &[name, description] : list) {
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    EXPECT_LE(name.size(), 12u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
              std::string::npos)
        << name;
    EXPECT_FALSE(description.empty()) << name;
    EXPECT_NE(FindPersona(name), nullptr) << name;
  }
  EXPECT_EQ(FindPersona("no-such-modem"), nullptr);
  EXPECT_EQ(FindPersona(""), nullptr);
}

// What each persona says to one command sent whole at t=1000, on a line
// opened at t=0; at 9600 and at 115200 alike.
struct ReplyCase {
  const char *persona;
  const char *command;
  Chunks expected;
};

const ReplyCase kReplies[] = {
    {"standard", "AT\r", {{1000, "AT\r"}, {1020, kOk}}},
    {"standard", "AT+CCID\r", {{1000, "AT+CCID\r"}, {1020, kCcid}}},
    {"standard", "AT+CSQ\r", {{1000, "AT+CSQ\r"}, {1020, kCsq}}},
    {"standard",
     "AT+COPS?\r",
     {{1000, "AT+COPS?\r"},
      {1020, "\r\n+COPS: 0,0,\"CHINA MOBILE\",7\r\n\r\nOK\r\n"}}},
    {"standard", "AT+CNUM\r", {{1000, "AT+CNUM\r"}, {1020, "\r\nERROR\r\n"}}},
    {"no-echo", "AT\r", {{1020, kOk}}},
    {"no-echo", "AT+CCID\r", {{1020, kCcid}}},
    {"no-echo", "AT+CSQ\r", {{1020, kCsq}}},
    {"ccid-bare", "AT\r", {{1000, "AT\r"}, {1020, kOk}}},
    {"ccid-bare",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"}, {1020, "\r\n89860012345678901234\r\n\r\nOK\r\n"}}},
    {"ccid-quoted",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020, "\r\n+CCID: \"89860012345678901234\"\r\n\r\nOK\r\n"}}},
    {"ccid-19f",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020, "\r\n+CCID: 8986001234567890123F\r\n\r\nOK\r\n"}}},
    {"iccid-caret",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020, "\r\n^ICCID: 89860012345678901234\r\n\r\nOK\r\n"}}},
    {"no-signal",
     "AT+CSQ\r",
     {{1000, "AT+CSQ\r"}, {1020, "\r\n+CSQ: 99,99\r\n\r\nOK\r\n"}}},
    {"no-sim", "AT\r", {{1000, "AT\r"}, {1020, kOk}}},
    {"no-sim", "AT+CCID\r", {{1000, "AT+CCID\r"}, {1020, "\r\nERROR\r\n"}}},
    {"no-sim-cme",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"}, {1020, "\r\n+CME ERROR: 10\r\n"}}},
    {"csq-error", "AT+CCID\r", {{1000, "AT+CCID\r"}, {1020, kCcid}}},
    {"csq-error",
     "AT+CSQ\r",
     {{1000, "AT+CSQ\r"}, {1020, "\r\n+CME ERROR: 10\r\n"}}},
    {"urc-before",
     "AT\r",
     {{1000, "AT\r"}, {1005, "\r\nRING\r\n"}, {1020, kOk}}},
    {"urc-before",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"}, {1005, "\r\n+CPIN: READY\r\n"}, {1020, kCcid}}},
    {"urc-before",
     "AT+CSQ\r",
     {{1000, "AT+CSQ\r"}, {1005, "\r\n^RSSI:99\r\n"}, {1020, kCsq}}},
    {"urc-inside",
     "AT\r",
     {{1000, "AT\r"}, {1020, kOk}, {1025, "\r\nRING\r\n"}}},
    {"urc-inside",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020, "\r\n+CCID: 89860012345678901234\r\n"},
      {1025, "\r\nCall Ready\r\n"},
      {1030, kOk}}},
    {"urc-inside",
     "AT+CSQ\r",
     {{1000, "AT+CSQ\r"},
      {1020, "\r\n+CSQ: 17,99\r\n"},
      {1025, "\r\n^RSSI:99\r\n"},
      {1030, kOk}}},
    // What --details asks, as each maker's manual shows it answered.
    {"standard",
     "AT+CGMI\r",
     {{1000, "AT+CGMI\r"}, {1020, "\r\nmodem_sim\r\n\r\nOK\r\n"}}},
    {"no-sim",
     "AT+CPIN?\r",
     {{1000, "AT+CPIN?\r"}, {1020, "\r\n+CPIN: NOT INSERTED\r\n\r\nOK\r\n"}}},
    {"no-sim-cme",
     "AT+CPIN?\r",
     {{1000, "AT+CPIN?\r"}, {1020, "\r\n+CME ERROR: 10\r\n"}}},
    {"ec25", "AT+CCID\r", {{1000, "AT+CCID\r"}, {1020, "\r\nERROR\r\n"}}},
    {"ec25",
     "AT+QCCID\r",
     {{1000, "AT+QCCID\r"},
      {1020, "\r\n+QCCID: 89860025128306012478\r\n\r\nOK\r\n"}}},
    {"sim7600",
     "AT+CGMR\r",
     {{1000, "AT+CGMR\r"},
      {1020, "\r\n+CGMR: LE20B04SIM7600M22\r\n\r\nOK\r\n"}}},
    {"sim7600",
     "AT+CICCID\r",
     {{1000, "AT+CICCID\r"},
      {1020, "\r\n+ICCID: 89860318760102393516\r\n\r\nOK\r\n"}}},
    {"me909s",
     "AT+QCCID\r",
     {{1000, "AT+QCCID\r"}, {1020, "\r\nCOMMAND NOT SUPPORT\r\n"}}},
    {"me909s",
     "AT^ICCID?\r",
     {{1000, "AT^ICCID?\r"},
      {1020, "\r\n^ICCID: 98680011785634129038\r\n\r\nOK\r\n"}}},
    {"sara-r410m",
     "AT+CREG?\r",
     {{1000, "AT+CREG?\r"}, {1020, "\r\n+CREG: 0,0\r\n\r\nOK\r\n"}}},
    {"sara-r410m",
     "AT+CEREG?\r",
     {{1000, "AT+CEREG?\r"},
      {1020, "\r\n+CEREG: 2,1,\"0001\",\"01A2D001\",7\r\n\r\nOK\r\n"}}},
    {"le910c1",
     "AT+COPS?\r",
     {{1000, "AT+COPS?\r"},
      {3000, "\r\n+COPS: 0,0,\"I TIM\",7\r\n\r\nOK\r\n"}}},
    {"le910c1",
     "AT+ICCID\r",
     {{1000, "AT+ICCID\r"},
      {1020, "\r\n+ICCID: 89390100002452301868\r\n\r\nOK\r\n"}}},
    {"mc7455", "AT+ICCID\r", {{1000, "AT+ICCID\r"}, {1020, "\r\nERROR\r\n"}}},
    {"mc7455",
     "AT+CRSM=176,12258,0,0,10\r",
     {{1000, "AT+CRSM=176,12258,0,0,10\r"},
      {1020, "\r\n+CRSM: 144,0,\"98101430121181157002\"\r\n\r\nOK\r\n"}}},
    {"sim800-pin",
     "AT+CPIN?\r",
     {{1000, "AT+CPIN?\r"}, {1020, "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"}}},
    {"sim800-pin",
     "AT+CIMI\r",
     {{1000, "AT+CIMI\r"}, {1020, "\r\n+CME ERROR: SIM PIN required\r\n"}}},
    {"sim800-pin",
     "AT+CEREG?\r",
     {{1000, "AT+CEREG?\r"}, {1020, "\r\nERROR\r\n"}}},
    {"silent", "AT\r", {}},
    {"silent", "AT+CCID\r", {}},
    {"lower-ok", "AT\r", {{1000, "AT\r"}, {1020, "\r\nok\r\n"}}},
    {"slow-card", "AT\r", {{1020, kOk}}},
    {"slow-card",
     "AT+CCID\r",
     {{2150, "\r\n+CCID: 8986001234"}, {2400, "5678901234\r\n\r\nOK\r\n"}}},
    {"slow-card", "AT+CSQ\r", {{1020, kCsq}}},
    {"long-at", "AT\r", {{1020, kBanner + kBanner + kBanner + kOk}}},
    {"nul-ok", "AT\r", {{1020, "\r\n\0OK\r\n"s}}},
    {"ccid-long",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020,
       "\r\n+CCID: 8986001234567890123489860012345678901234"
       "898600123456789012\r\n\r\nOK\r\n"}}},
    {"ccid-escape",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020,
       "\r\n+CCID: 8986\x1b[2J\a\b\x01"
       "0012345678\r\n\r\nOK\r\n"}}},
    {"ccid-8bit",
     "AT+CCID\r",
     {{1000, "AT+CCID\r"},
      {1020,
       "\r\n+CCID: 8986\x80\xC3\x28\xFF\xB2\xBB"
       "00123456789\r\n\r\nOK\r\n"}}},
};

TEST(ModemModel, RepliesOfEachPersonaAtBothRates) {
  for (const auto &c : kReplies) {
    for (uint32_t baud : {9600u, 115200u}) {
      SCOPED_TRACE(std::string(c.persona) + " " + c.command + " at " +
                   std::to_string(baud));
      ModemModel m = Make(c.persona);
      m.LineOpened(0, baud);
      Send(m, c.command, 1000, baud);
      EXPECT_EQ(Drain(m), c.expected);
      std::string line = c.command;
      line.pop_back();
      EXPECT_EQ(m.CommandsSeen(), std::vector<std::string>{line});
    }
  }
}

TEST(ModemModel, HostileRepliesBreakTheLimitsTheyAreMeantTo) {
  ModemModel longAt = Make("long-at");
  Send(longAt, "AT\r", 0, 9600);
  const std::string at = Joined(Drain(longAt));
  EXPECT_GT(at.size(), 128u);
  EXPECT_EQ(at.substr(0, 128).find("OK"), std::string::npos);

  ModemModel longCcid = Make("ccid-long");
  Send(longCcid, "AT+CCID\r", 0, 9600);
  const std::string ccid = Joined(Drain(longCcid));
  const size_t colon = ccid.find(':');
  EXPECT_EQ(ccid.find('\r', colon) - colon, 60u);

  ModemModel escape = Make("ccid-escape");
  Send(escape, "AT+CCID\r", 0, 9600);
  const std::string esc = Joined(Drain(escape));
  const size_t escColon = esc.find(':');
  EXPECT_LE(esc.find('\r', escColon) - escColon, 24u);
  EXPECT_NE(esc.find("\x1b[2J"), std::string::npos);
}

struct RateCase {
  const char *persona;
  uint32_t baud;
  bool answers;
};

const RateCase kRates[] = {
    {"standard", 9600, true},    {"standard", 115200, true},
    {"standard", 4800, false},   {"standard", 38400, false},
    {"fast-only", 9600, false},  {"fast-only", 115200, true},
    {"fast-only", 57600, false}, {"slow-card", 115200, true},
};

TEST(ModemModel, AnswersOnlyAtTheRatesItAccepts) {
  for (const auto &c : kRates) {
    SCOPED_TRACE(std::string(c.persona) + " at " + std::to_string(c.baud));
    ModemModel m = Make(c.persona);
    m.LineOpened(0, c.baud);
    Send(m, "AT\r", 10, c.baud);
    const std::string out = Joined(Drain(m));
    EXPECT_EQ(out.find("OK") != std::string::npos, c.answers) << out;
    // At a wrong rate the modem hears noise: no echo, no command.
    if (!c.answers) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(m.CommandsSeen().empty());
    }
  }
}

TEST(ModemModel, NoiseAtAWrongRateSpoilsTheLineBeingTyped) {
  ModemModel m = Make("no-echo");
  Send(m, "AT", 0, 9600);
  Send(m, "+CSQ", 5, 38400);
  Send(m, "\r", 10, 9600);
  EXPECT_TRUE(m.CommandsSeen().empty());
  EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
}

// How a stream of host bytes is cut into command lines (no echo).
struct LineCase {
  std::string input;
  std::vector<std::string> commands;
  std::string output;
};

TEST(ModemModel, CommandLinesEndAtCarriageReturn) {
  const LineCase cases[] = {
      {"AT\r", {"AT"}, kOk},
      {"AT\r\n", {"AT"}, kOk},
      {"\nA\nT\r", {"AT"}, kOk},
      {"at+csq\r", {"at+csq"}, kCsq},
      {"ATI\r", {"ATI"}, "\r\nERROR\r\n"},
      {"\r", {}, ""},
      {"\r\n\r\n", {}, ""},
      {"AT", {}, ""},
      {"AT\rAT+CSQ\r", {"AT", "AT+CSQ"}, kOk + kCsq},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    ModemModel m = Make("no-echo");
    Send(m, c.input, 0, 115200);
    EXPECT_EQ(m.CommandsSeen(), c.commands);
    EXPECT_EQ(Joined(Drain(m)), c.output);
  }
}

TEST(ModemModel, EchoesEachByteWhenItArrives) {
  ModemModel m = Make("standard");
  Send(m, "A", 1000, 9600);
  Send(m, "T", 1003, 9600);
  Send(m, "\r", 1007, 9600);
  EXPECT_EQ(Drain(m),
            (Chunks{{1000, "A"}, {1003, "T"}, {1007, "\r"}, {1027, kOk}}));
}

TEST(ModemModel, LineBufferIsBoundedOnAFloodWithoutCarriageReturn) {
  ModemModel m = Make("no-echo");
  const std::string flood(10000, 'A');
  for (int i = 0; i < 10; ++i) Send(m, flood, i, 9600);
  EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
  Send(m, "\r", 20, 9600);
  ASSERT_EQ(m.CommandsSeen().size(), 1u);
  EXPECT_EQ(m.CommandsSeen()[0], std::string(ModemModel::kMaxLineBytes, 'A'));
  EXPECT_EQ(Joined(Drain(m)), "\r\nERROR\r\n");
  // The next line starts afresh.
  Send(m, "AT\r", 100, 9600);
  EXPECT_EQ(Drain(m), (Chunks{{120, kOk}}));
}

TEST(ModemModel, TakeOutputGivesOnlyDueBytesAndAtMostMax) {
  ModemModel m = Make("standard");
  Send(m, "AT+CCID\r", 1000, 9600);
  EXPECT_EQ(m.TakeOutput(999, 100), "");
  EXPECT_EQ(m.TakeOutput(1019, 0), "");
  EXPECT_EQ(m.TakeOutput(1019, 5), "AT+CC");
  EXPECT_EQ(m.NextOutputTime(), 1000);
  EXPECT_EQ(m.TakeOutput(1019, 100), "ID\r");
  EXPECT_EQ(m.NextOutputTime(), 1020);
  EXPECT_EQ(m.TakeOutput(1020, 4), "\r\n+C");
  EXPECT_EQ(m.TakeOutput(5000, 100), kCcid.substr(4));
  EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
}

TEST(ModemModel, ClosingTheLineDiscardsWhatWasNotTaken) {
  ModemModel m = Make("standard");
  m.LineOpened(0, 9600);
  Send(m, "AT", 1000, 9600);
  m.LineClosed(1010);
  EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
  m.LineOpened(2000, 115200);
  // The half-typed AT went with the close.
  Send(m, "+CSQ\r", 2100, 115200);
  Send(m, "AT\r", 2200, 115200);
  EXPECT_EQ(m.CommandsSeen(), (std::vector<std::string>{"+CSQ", "AT"}));
  EXPECT_EQ(Joined(Drain(m)), "+CSQ\r\r\nERROR\r\nAT\r" + kOk);
}

// The tool sends AT+CCID, pauses (kCardQueryPauseMs), reads, then sends
// AT+CSQ and reads at once: the card read gets the first part only, and the
// rest of the card reply comes ahead of the signal reply, in the signal read.
TEST(ModemModel, SlowCardReplyIsSplitAcrossTheToolsReads) {
  ModemModel m = Make("slow-card");
  m.LineOpened(0, 9600);
  Send(m, "AT+CCID\r", 1000, 9600);
  const auto card = ReadLikeTheTool(m, 1000 + kCardQueryPauseMs);
  EXPECT_EQ(card.first, "\r\n+CCID: 8986001234");
  EXPECT_EQ(card.second, 2250);
  Send(m, "AT+CSQ\r", card.second, 9600);
  // The signal answer waits for the card reply to finish: nothing falls due
  // before what is already on its way.
  ModemModel peek = m;
  EXPECT_EQ(peek.TakeOutput(2400, 18), "5678901234\r\n\r\nOK\r\n");
  EXPECT_EQ(peek.NextOutputTime(), 2400);
  const auto signal = ReadLikeTheTool(m, card.second);
  EXPECT_EQ(signal.first, "5678901234\r\n\r\nOK\r\n" + kCsq);
  EXPECT_EQ(signal.second, 2500);
}

TEST(ModemModel, ReadOfAtMost128BytesLeavesTheRestQueued) {
  ModemModel m = Make("long-at");
  Send(m, "AT\r", 0, 9600);
  const auto first = ReadLikeTheTool(m, 0);
  EXPECT_EQ(first.first.size(), 128u);
  const auto rest = ReadLikeTheTool(m, first.second);
  EXPECT_EQ(first.first + rest.first, kBanner + kBanner + kBanner + kOk);
}

// The noisy personas: chunks on a fixed beat from the moment the line opens,
// never ending, never piling up ahead of the clock.
TEST(ModemModel, BabblersSpeakOnTheirBeatFromTheOpenAndNeverStop) {
  struct Case {
    const char *persona;
    int64_t everyMs;
    size_t chunkBytes;
  };
  const Case cases[] = {
      {"babble", ModemModel::kBabbleEveryMs, ModemModel::kBabbleChunkBytes},
      {"trickle", 50, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.persona);
    ModemModel m = Make(c.persona);
    EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
    m.LineOpened(500, 9600);
    Send(m, "AT\r", 505, 9600);  // heard, never answered
    std::set<char> distinct;
    for (int64_t due = 500 + c.everyMs; due <= 500 + 5 * c.everyMs;
         due += c.everyMs) {
      ASSERT_EQ(m.NextOutputTime(), due);
      EXPECT_EQ(m.TakeOutput(due - 1, 1000), "");
      const std::string chunk = m.TakeOutput(due, 1000);
      EXPECT_EQ(chunk.size(), c.chunkBytes);
      distinct.insert(chunk.begin(), chunk.end());
    }
    EXPECT_GT(distinct.size(), 1u);
    EXPECT_EQ(m.CommandsSeen(), std::vector<std::string>{"AT"});
    // Far ahead of the clock, each take still gets all it asks for.
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(m.TakeOutput(INT64_MAX / 2, 128).size(), 128u) << i;
    }
    EXPECT_NE(m.NextOutputTime(), kNoModemOutput);
    m.LineClosed(700);
    EXPECT_EQ(m.NextOutputTime(), kNoModemOutput);
  }
}

// modem_sim hangs up once the modem has answered: the moment must come after
// the last part of the answer is taken, never while some of it is queued.
TEST(ModemModel, HasAnsweredOnlyOnceTheLastPartIsTaken) {
  struct Case {
    const char *persona;
    uint32_t baud;
    int64_t answeredAtMs;  // -1: not within the 200 ms looked at
  };
  const Case cases[] = {
      {"standard", 9600, 20},      // echo at once, OK 20 ms after the CR
      {"urc-inside", 9600, 25},    // RING 5 ms after the OK
      {"urc-before", 115200, 20},  // RING ahead of the OK
      {"silent", 9600, 0},         // hears the command, says nothing
      {"babble", 9600, -1},        // the noise never stops
      {"fast-only", 9600, -1},     // noise to it: no command came in
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.persona);
    ModemModel m = Make(c.persona);
    m.LineOpened(0, c.baud);
    EXPECT_TRUE(m.HasAnswered(0) || c.answeredAtMs == -1);
    EXPECT_FALSE(m.HasAnswered(1));
    Send(m, "AT\r", 0, c.baud);
    int64_t answeredAt = -1;
    for (int64_t now = 0; now <= 200 && answeredAt < 0; ++now) {
      m.TakeOutput(now, 4096);
      if (m.HasAnswered(1)) answeredAt = now;
    }
    EXPECT_EQ(answeredAt, c.answeredAtMs);
    EXPECT_FALSE(m.HasAnswered(2));
  }
}

// Bytes not taken keep the answer open, however late the clock is.
TEST(ModemModel, AnswerNotTakenIsNotAnswered) {
  ModemModel m = Make("standard");
  m.LineOpened(0, 9600);
  Send(m, "AT\rAT+CSQ\r", 0, 9600);
  EXPECT_EQ(m.TakeOutput(10000, 8), "AT\r\r\nOK\r");
  EXPECT_FALSE(m.HasAnswered(2));
  m.TakeOutput(10000, 4096);
  EXPECT_TRUE(m.HasAnswered(2));
  EXPECT_FALSE(m.HasAnswered(3));
}

// Each byte leaves 99 ms after the one before: the echo, the answer, and
// the next command's echo although the queue ran empty in between; a close
// forgets the spacing.
TEST(ModemModel, SlowLinkSpacesEveryByteFromTheLastOneQueued) {
  ModemModel m = Make("drip");
  m.LineOpened(0, 115200);
  Send(m, "AT\r", 1000, 115200);
  const Chunks first = Drain(m);
  ASSERT_EQ(Joined(first), "AT\r" + kOk);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].first, 1000 + 99 * int64_t(i)) << i;
    EXPECT_EQ(first[i].second.size(), 1u) << i;
  }
  const int64_t last = first.back().first;
  Send(m, "AT\r", last + 10, 115200);
  EXPECT_EQ(m.NextOutputTime(), last + 99);
  m.LineClosed(last + 20);
  m.LineOpened(last + 30, 115200);
  Send(m, "AT\r", last + 40, 115200);
  EXPECT_EQ(m.NextOutputTime(), last + 40);
}

TEST(ModemModel, SameCallsGiveTheSameBytes) {
  for (const char *persona : {"babble", "urc-before", "slow-card"}) {
    SCOPED_TRACE(persona);
    ModemModel a = Make(persona), b = Make(persona);
    std::string outA, outB;
    for (ModemModel *m : {&a, &b}) {
      m->LineOpened(0, 9600);
      Send(*m, "AT\rAT+CCID\r", 10, 9600);
      (m == &a ? outA : outB) = m->TakeOutput(3000, 4096);
    }
    EXPECT_FALSE(outA.empty());
    EXPECT_EQ(outA, outB);
  }
}

}  // namespace
