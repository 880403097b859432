#include "modem/modem_model.h"

#include <algorithm>
#include <cctype>

#include "modem/modem_persona.h"

namespace {

using namespace std::string_literals;
using Part = ModemPersona::Part;

// Most modems answer about 20 ms after the command's CR.
constexpr int64_t kAnswerMs = 20;
constexpr uint32_t kSlowRate = 9600;
constexpr uint32_t kFastRate = 115200;

const std::string kIccid = "89860012345678901234";
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const std::string kCmeError = "\r\n+CME ERROR: 10\r\n";
const std::string kCcidReply = "\r\n+CCID: " + kIccid + "\r\n" + kOk;
const std::string kCsqReply = "\r\n+CSQ: 17,99\r\n" + kOk;

std::vector<Part> At(const std::string &bytes) { return {{kAnswerMs, bytes}}; }

// An information text and the OK after it, as 3GPP TS 27.007 (5.1 to 5.6)
// and every maker's manual below show them.
std::string Answer(const std::string &line) {
  return "\r\n" + line + "\r\n" + kOk;
}

// What a modem says of itself, its SIM and its network when --details asks
// (platform/detail_queries.h), in 27.007's own forms: its identity bare,
// the SIM ready, registered at home in both domains, an operator by name.
// Every persona made from Standard answers so unless it says otherwise; a
// command it does not list (a maker's card command) gets ERROR.
const std::vector<ModemPersona::Reply> &StandardDetails() {
  static const std::vector<ModemPersona::Reply> details = {
      {"AT+CGMI", At(Answer("modem_sim"))},
      {"AT+CGMM", At(Answer("standard"))},
      {"AT+CGMR", At(Answer("1.0.0"))},
      {"AT+CGSN", At(Answer("356938035643809"))},
      {"AT+CPIN?", At(Answer("+CPIN: READY"))},
      {"AT+CIMI", At(Answer("460001234567890"))},
      {"AT+CREG?", At(Answer("+CREG: 0,1"))},
      {"AT+CEREG?", At(Answer("+CEREG: 0,1"))},
      {"AT+COPS?", At(Answer("+COPS: 0,0,\"CHINA MOBILE\",7"))},
  };
  return details;
}

ModemPersona Standard(const char *name, const char *description) {
  ModemPersona p;
  p.name = name;
  p.description = description;
  p.replies = {
      {"AT", At(kOk)}, {"AT+CCID", At(kCcidReply)}, {"AT+CSQ", At(kCsqReply)}};
  p.replies.insert(p.replies.end(), StandardDetails().begin(),
                   StandardDetails().end());
  return p;
}

// The persona with this reply to command: in place of the one it had, or
// added.
ModemPersona With(ModemPersona p, const std::string &command,
                  std::vector<Part> parts) {
  for (auto &reply : p.replies) {
    if (reply.command == command) {
      reply.parts = std::move(parts);
      return p;
    }
  }
  p.replies.push_back({command, std::move(parts)});
  return p;
}

// The persona with each of these replies (command, bytes 20 ms after its CR).
ModemPersona WithAll(
    ModemPersona p,
    const std::vector<std::pair<std::string, std::string>> &replies) {
  for (const auto &[command, bytes] : replies) {
    p = With(std::move(p), command, At(bytes));
  }
  return p;
}

ModemPersona NoEcho(ModemPersona p) {
  p.echo = false;
  return p;
}

// An information text of more than 128 bytes ahead of the OK, as some
// modules print a banner: a 128-byte read ends before the OK comes.
std::string LongAtReply() {
  const std::string line =
      "\r\nModule firmware build 1.2.3, bench unit, all "
      "rights reserved\r\n";
  return line + line + line + kOk;
}

// A card value (colon to CR) of 60 bytes: far more than a 20-digit ICCID.
std::string LongCcidReply() {
  const std::string digits = (kIccid + kIccid + kIccid).substr(0, 58);
  return "\r\n+CCID: " + digits + "\r\n" + kOk;
}

// Control bytes in the value: ESC [ 2 J would clear a terminal, then BEL,
// BS and SOH. The value (colon to CR) is 23 bytes, so it fits the card field.
std::string EscapeCcidReply() {
  return "\r\n+CCID: 8986"
         "\x1b[2J"
         "\a\b\x01"
         "0012345678\r\n" +
         kOk;
}

// Bytes that are no UTF-8 in the value: a lone trail byte, a lead byte
// without its trail, 0xFF, and a GBK character (不). 23 bytes from the colon.
std::string EightBitCcidReply() {
  return "\r\n+CCID: 8986"
         "\x80\xC3\x28\xFF\xB2\xBB"
         "00123456789\r\n" +
         kOk;
}

// Modems of six makers as their AT command manuals show them answering
// --details' queries; each has the quirk the tool must take in its stride.
void AddMakersModems(std::vector<ModemPersona> *all) {
  // Quectel EC25: "EC25&EC21 AT Commands Manual" V1.3 (2018-09-20): the
  // identity bare, AT+QCCID's +QCCID: <ICCID>, +CEREG: with the tracking
  // area and cell (n=2). The manual has no AT+CCID: only AT+QCCID reads
  // the card.
  all->push_back(WithAll(
      Standard("ec25", "Quectel EC25; ERROR to AT+CCID, the card by AT+QCCID"),
      {{"AT+CCID", kError},
       {"AT+CSQ", Answer("+CSQ: 24,99")},
       {"AT+CGMI", Answer("Quectel")},
       {"AT+CGMM", Answer("EC25")},
       {"AT+CGMR", Answer("EC25EFAR06A06M4G")},
       {"AT+CGSN", Answer("866758041234564")},
       {"AT+CIMI", Answer("460023209178650")},
       {"AT+QCCID", Answer("+QCCID: 89860025128306012478")},
       {"AT+CEREG?", Answer("+CEREG: 2,1,\"D5C8\",\"0BA3F201\",7")}}));

  // SIMCom SIM7600: "SIM7500_SIM7600 Series AT Command Manual" V1.08
  // (2018-04-10): AT+CGMR answers with its prefix (+CGMR: <revision>), the
  // card is read by AT+CICCID (+ICCID: <ICCID>), and there is no AT+CCID.
  all->push_back(
      WithAll(Standard("sim7600",
                       "SIMCom SIM7600; +CGMR: prefix, the card by AT+CICCID"),
              {{"AT+CCID", kError},
               {"AT+CGMI", Answer("SIMCOM INCORPORATED")},
               {"AT+CGMM", Answer("SIMCOM_SIM7600E-H")},
               {"AT+CGMR", Answer("+CGMR: LE20B04SIM7600M22")},
               {"AT+CGSN", Answer("867584030123454")},
               {"AT+CIMI", Answer("460013187601023")},
               {"AT+CICCID", Answer("+ICCID: 89860318760102393516")},
               {"AT+COPS?", Answer("+COPS: 0,2,\"46001\",7")}}));

  // Huawei ME909s, as its maker's AT command manual for the ME909s series
  // (issue 03, 2019-03-13) gives it: a command it does not have is
  // COMMAND NOT SUPPORT; AT^ICCID? gives the card's number as the card
  // stores it, each pair of digits swapped (^ICCID: 98...); +CREG and
  // +CEREG with the area and cell (n=2).
  const std::string kNotSupported = "\r\nCOMMAND NOT SUPPORT\r\n";
  all->push_back(WithAll(
      Standard("me909s",
               "Huawei ME909s; COMMAND NOT SUPPORT, ^ICCID: digits swapped"),
      {{"AT+CCID", kNotSupported},
       {"AT+QCCID", kNotSupported},
       {"AT+ICCID", kNotSupported},
       {"AT+CICCID", kNotSupported},
       {"AT+CSQ", Answer("+CSQ: 20,99")},
       {"AT+CGMI", Answer("Huawei Technologies Co., Ltd.")},
       {"AT+CGMM", Answer("ME909s-821")},
       {"AT+CGMR", Answer("11.617.01.00.00")},
       {"AT+CGSN", Answer("867223020069589")},
       {"AT+CIMI", Answer("460011876543210")},
       {"AT+CREG?", Answer("+CREG: 2,1,\"2540\",\"06B3A8A1\",7")},
       {"AT+CEREG?", Answer("+CEREG: 2,1,\"2540\",\"06B3A8A1\",7")},
       {"AT+COPS?", Answer("+COPS: 0,0,\"CHN-UNICOM\",7")},
       {"AT^ICCID?", Answer("^ICCID: 98680011785634129038")}}));

  // u-blox SARA-R410M: "SARA-R4 series AT commands manual" UBX-17003787
  // (R09): LTE Cat M1 only, so the circuit-switched registration stays 0
  // while EPS's is home (+CEREG: with the tracking area and cell, n=2); its
  // AT+CCID gives a 19-digit ICCID; the manual's own IMEI and IMSI.
  all->push_back(WithAll(
      Standard("sara-r410m",
               "u-blox SARA-R410M, LTE only: CREG not registered, CEREG home"),
      {{"AT+CCID", Answer("+CCID: 8939107800023416395")},
       {"AT+CSQ", Answer("+CSQ: 15,99")},
       {"AT+CGMI", Answer("u-blox")},
       {"AT+CGMM", Answer("SARA-R410M-02B")},
       {"AT+CGMR", Answer("L0.0.00.00.05.06 [Feb 03 2018 13:00:41]")},
       {"AT+CGSN", Answer("004999010640000")},
       {"AT+CIMI", Answer("222107701772423")},
       {"AT+CREG?", Answer("+CREG: 0,0")},
       {"AT+CEREG?", Answer("+CEREG: 2,1,\"0001\",\"01A2D001\",7")},
       {"AT+COPS?", Answer("+COPS: 0,0,\"vodafone IT\",7")}}));

  // Telit LE910C1: "LE920x4/LE910Cx AT Commands Reference Guide"
  // 80490ST10778A Rev.3 (2018-04-12): the card by AT+ICCID (+ICCID:
  // <iccid>), no AT+CCID; AT+COPS? answers once the network search allows,
  // here two seconds after the command.
  ModemPersona telit = WithAll(
      Standard("le910c1",
               "Telit LE910C1; the card by AT+ICCID, AT+COPS? after 2 s"),
      {{"AT+CCID", kError},
       {"AT+CSQ", Answer("+CSQ: 18,99")},
       {"AT+CGMI", Answer("Telit")},
       {"AT+CGMM", Answer("LE910C1-EU")},
       {"AT+CGMR", Answer("25.30.226")},
       {"AT+CGSN", Answer("354411100123455")},
       {"AT+CIMI", Answer("222013456789012")},
       {"AT+ICCID", Answer("+ICCID: 89390100002452301868")}});
  all->push_back(
      With(telit, "AT+COPS?", {{2000, Answer("+COPS: 0,0,\"I TIM\",7")}}));

  // Sierra Wireless MC7455: the "AirPrime MC7455 AT Command Reference": its
  // own card command is AT!ICCID?, which the tool
  // does not send; of the tool's only 27.007's AT+CRSM reads it (+CRSM:
  // 144,0,"<EF_ICCID>", digits swapped in pairs). Its revision is longer
  // than the field.
  all->push_back(WithAll(
      Standard("mc7455", "Sierra MC7455; of the card commands only AT+CRSM"),
      {{"AT+CCID", kError},
       {"AT+CSQ", Answer("+CSQ: 22,99")},
       {"AT+CGMI", Answer("Sierra Wireless, Incorporated")},
       {"AT+CGMM", Answer("MC7455")},
       {"AT+CGMR", Answer("SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 "
                          "2017/05/19 23:40:44")},
       {"AT+CGSN", Answer("359072060000003")},
       {"AT+CIMI", Answer("310410123456789")},
       {"AT+COPS?", Answer("+COPS: 0,0,\"AT&T\",7")},
       {"AT+CRSM=176,12258,0,0,10",
        Answer("+CRSM: 144,0,\"98101430121181157002\"")}}));

  // SIMCom SIM800 with a SIM that waits for its PIN: "SIM800 Series AT
  // Command Manual" V1.09: AT+CCID reads the card bare without the PIN;
  // +CPIN: SIM PIN; with AT+CMEE=2 the errors are texts (+CME ERROR: SIM PIN
  // required); a 2G modem, it has no AT+CEREG; AT+CGMR labels its revision
  // (Revision:...).
  all->push_back(WithAll(
      Standard("sim800-pin",
               "SIMCom SIM800, its SIM locked: +CPIN: SIM PIN, no CEREG"),
      {{"AT+CCID", Answer("89860117851014783481")},
       {"AT+CSQ", Answer("+CSQ: 19,0")},
       {"AT+CGMI", Answer("SIMCOM_Ltd")},
       {"AT+CGMM", Answer("SIMCOM_SIM800")},
       {"AT+CGMR", Answer("Revision:1418B04SIM800C24")},
       {"AT+CGSN", Answer("868100012345673")},
       {"AT+CPIN?", Answer("+CPIN: SIM PIN")},
       {"AT+CIMI", "\r\n+CME ERROR: SIM PIN required\r\n"},
       {"AT+CREG?", Answer("+CREG: 0,0")},
       {"AT+CEREG?", kError},
       {"AT+COPS?", Answer("+COPS: 0")}}));
}

std::vector<ModemPersona> MakePersonas() {
  std::vector<ModemPersona> all;
  all.push_back(
      Standard("standard", "echo on; +CCID: and 20 digits; +CSQ: 17,99"));
  all.push_back(NoEcho(
      Standard("no-echo", "echo off; +CCID: and 20 digits; +CSQ: 17,99")));
  all.push_back(
      With(Standard("ccid-bare", "echo on; the ICCID as a bare line of digits"),
           "AT+CCID", At("\r\n" + kIccid + "\r\n" + kOk)));
  // Without the echo nothing in the card reply says CCID.
  all.push_back(NoEcho(With(
      Standard("bare-no-echo", "echo off; the ICCID as a bare line of digits"),
      "AT+CCID", At("\r\n" + kIccid + "\r\n" + kOk))));
  // Some sticks answer a command they do not know with words, not ERROR;
  // with the echo on the reply still holds CCID.
  all.push_back(
      With(Standard("ccid-refused", "echo on; COMMAND NOT SUPPORT to AT+CCID"),
           "AT+CCID", At("\r\nCOMMAND NOT SUPPORT\r\n")));
  all.push_back(
      With(Standard("ring-bare", "echo on; RING, then the bare ICCID digits"),
           "AT+CCID",
           {{5, "\r\nRING\r\n"}, {kAnswerMs, "\r\n" + kIccid + "\r\n" + kOk}}));
  all.push_back(With(Standard("ccid-quoted", "echo on; +CCID: \"20 digits\""),
                     "AT+CCID", At("\r\n+CCID: \"" + kIccid + "\"\r\n" + kOk)));
  all.push_back(With(Standard("ccid-19f", "echo on; +CCID: 19 digits and F"),
                     "AT+CCID",
                     At("\r\n+CCID: 8986001234567890123F\r\n" + kOk)));
  all.push_back(With(Standard("iccid-caret", "echo on; ^ICCID: and 20 digits"),
                     "AT+CCID", At("\r\n^ICCID: " + kIccid + "\r\n" + kOk)));
  all.push_back(With(Standard("no-signal", "echo on; +CSQ: 99,99"), "AT+CSQ",
                     At("\r\n+CSQ: 99,99\r\n" + kOk)));
  // No SIM in the holder: with errors as plain ERROR (AT+CMEE=0), the SIM's
  // state is still a +CPIN: code, as SIMCom's SIM800 gives it; with numbered
  // ones (AT+CMEE=1), CME error 10 wherever the SIM is needed.
  all.push_back(WithAll(Standard("no-sim", "echo on; ERROR to AT+CCID"),
                        {{"AT+CCID", kError},
                         {"AT+CPIN?", Answer("+CPIN: NOT INSERTED")},
                         {"AT+CIMI", kError},
                         {"AT+CREG?", Answer("+CREG: 0,0")},
                         {"AT+CEREG?", Answer("+CEREG: 0,0")},
                         {"AT+COPS?", Answer("+COPS: 0")}}));
  all.push_back(
      WithAll(Standard("no-sim-cme", "echo on; +CME ERROR: 10 to AT+CCID"),
              {{"AT+CCID", kCmeError},
               {"AT+CPIN?", kCmeError},
               {"AT+CIMI", kCmeError},
               {"AT+CREG?", Answer("+CREG: 0,0")},
               {"AT+CEREG?", Answer("+CEREG: 0,0")},
               {"AT+COPS?", Answer("+COPS: 0")}}));
  all.push_back(With(
      Standard("csq-error", "echo on; card fine, +CME ERROR: 10 to AT+CSQ"),
      "AT+CSQ", At(kCmeError)));

  // Unsolicited lines 5 ms after the CR, ahead of each answer; two of them
  // carry a colon of their own.
  ModemPersona before = Standard(
      "urc-before", "echo on; RING, +CPIN: READY, ^RSSI:99 before the answers");
  before = With(before, "AT", {{5, "\r\nRING\r\n"}, {kAnswerMs, kOk}});
  before = With(before, "AT+CCID",
                {{5, "\r\n+CPIN: READY\r\n"}, {kAnswerMs, kCcidReply}});
  before =
      With(before, "AT+CSQ", {{5, "\r\n^RSSI:99\r\n"}, {kAnswerMs, kCsqReply}});
  all.push_back(before);

  // Unsolicited lines between an answer's value line and its OK.
  ModemPersona inside = Standard(
      "urc-inside", "echo on; Call Ready, ^RSSI:99, RING inside the answers");
  inside = With(inside, "AT", {{kAnswerMs, kOk}, {25, "\r\nRING\r\n"}});
  inside = With(inside, "AT+CCID",
                {{kAnswerMs, "\r\n+CCID: " + kIccid + "\r\n"},
                 {25, "\r\nCall Ready\r\n"},
                 {30, kOk}});
  inside = With(inside, "AT+CSQ",
                {{kAnswerMs, "\r\n+CSQ: 17,99\r\n"},
                 {25, "\r\n^RSSI:99\r\n"},
                 {30, kOk}});
  all.push_back(inside);

  ModemPersona silent = Standard("silent", "hears everything, answers nothing");
  silent.echo = false;
  silent.mute = true;
  all.push_back(silent);

  ModemPersona fast =
      Standard("fast-only", "echo on; standard, at 115200 only");
  fast.fastOnly = true;
  all.push_back(fast);

  all.push_back(
      With(Standard("lower-ok", "echo on; answers ok in lower case to AT"),
           "AT", At("\r\nok\r\n")));

  // The card reply in two parts, 1150 and 1400 ms after the CR. A host that
  // reads once the card query's pause is over (kCardQueryPauseMs,
  // probe/probe.h) and stops 100 ms after the last byte has stopped at
  // 1250 ms with the first part only, a value cut short with no CR after it;
  // the rest arrives at 1400 ms, ahead of whatever the host asks next.
  all.push_back(NoEcho(With(
      Standard("slow-card", "echo off; card reply in two parts 250 ms apart"),
      "AT+CCID",
      {{1150, "\r\n+CCID: 8986001234"}, {1400, "5678901234\r\n" + kOk}})));

  all.push_back(NoEcho(
      With(Standard("long-at", "echo off; 198 bytes of banner before OK to AT"),
           "AT", At(LongAtReply()))));
  all.push_back(
      NoEcho(With(Standard("nul-ok", "echo off; a zero byte before OK to AT"),
                  "AT", At("\r\n\0OK\r\n"s))));
  all.push_back(With(Standard("ccid-long", "echo on; a card value of 60 bytes"),
                     "AT+CCID", At(LongCcidReply())));
  all.push_back(
      With(Standard("ccid-escape",
                    "echo on; ESC [ 2 J and control bytes in the card value"),
           "AT+CCID", At(EscapeCcidReply())));
  all.push_back(With(
      Standard("ccid-8bit", "echo on; bytes that are not UTF-8 in the card value"),
      "AT+CCID", At(EightBitCcidReply())));

  ModemPersona babble = Standard(
      "babble", "binary noise every 20 ms from the moment the line opens");
  babble.echo = false;
  babble.mute = true;
  babble.babbles = true;
  all.push_back(babble);

  // A noise byte every 50 ms: never 128 bytes within a read's time-out, and
  // never the 100 ms between bytes that ends a read early, so every read
  // the host makes runs to its whole time-out with a few bytes in hand.
  ModemPersona trickle = babble;
  trickle.name = "trickle";
  trickle.description =
      "a noise byte every 50 ms from the moment the line opens";
  trickle.babbleEveryMs = 50;
  trickle.babbleBytes = 1;
  all.push_back(trickle);

  // One byte every 99 ms, just inside the 100 ms a host's read waits between
  // bytes: every read the host makes runs to its whole time-out.
  ModemPersona drip =
      Standard("drip", "echo on; at 115200 only; a byte every 99 ms");
  drip.fastOnly = true;
  drip.dripMs = 99;
  all.push_back(drip);

  AddMakersModems(&all);
  return all;
}

const std::vector<ModemPersona> &Personas() {
  static const std::vector<ModemPersona> all = MakePersonas();
  return all;
}

std::string Upper(std::string s) {
  for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const ModemPersona *FindPersona(const std::string &name) {
  for (const auto &p : Personas()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> PersonaList() {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto &p : Personas()) list.emplace_back(p.name, p.description);
  return list;
}

ModemModel::ModemModel(const ModemPersona &persona) : persona_(&persona) {}

bool ModemModel::Accepts(uint32_t baud) const {
  if (persona_->fastOnly) return baud == kFastRate;
  return baud == kSlowRate || baud == kFastRate;
}

void ModemModel::HostSent(const char *bytes, size_t count, int64_t nowMs,
                          uint32_t baud) {
  if (!Accepts(baud)) {
    // Noise at the modem's end: whatever was typed so far is spoilt.
    lineSoFar_.clear();
    lineTooLong_ = false;
    return;
  }
  std::string echo;
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    echo += c;
    if (c == '\n') continue;
    if (c != '\r') {
      if (lineSoFar_.size() < kMaxLineBytes) {
        lineSoFar_ += c;
      } else {
        lineTooLong_ = true;
      }
      continue;
    }
    // Modems echo as they receive, so the echo of the line goes out before
    // the answer to it.
    if (persona_->echo) Queue(nowMs, echo);
    echo.clear();
    std::string line;
    line.swap(lineSoFar_);
    const bool tooLong = lineTooLong_;
    lineTooLong_ = false;
    if (line.empty() && !tooLong) continue;
    commands_.push_back(line);
    if (persona_->mute) continue;
    if (tooLong) {
      Queue(nowMs + kAnswerMs, kError);
    } else {
      Answer(line, nowMs);
    }
  }
  if (persona_->echo && !echo.empty()) Queue(nowMs, echo);
}

void ModemModel::LineOpened(int64_t nowMs, uint32_t /*baud*/) {
  lineSoFar_.clear();
  lineTooLong_ = false;
  if (persona_->babbles) {
    streamNextMs_ = nowMs + BabbleEveryMs();
    streamSeed_ = 1;
  }
}

void ModemModel::LineClosed(int64_t /*nowMs*/) {
  pending_.clear();
  dripLastMs_ = kNoModemOutput;
  lineSoFar_.clear();
  lineTooLong_ = false;
  streamNextMs_ = kNoModemOutput;
}

int64_t ModemModel::NextOutputTime() const {
  const int64_t queued =
      pending_.empty() ? kNoModemOutput : pending_.front().dueMs;
  return std::min(queued, streamNextMs_);
}

std::string ModemModel::TakeOutput(int64_t nowMs, size_t max) {
  std::string out;
  while (out.size() < max) {
    // The noise is made as it falls due, so the stream never ends and never
    // piles up in memory ahead of the caller's clock.
    if (streamNextMs_ <= nowMs &&
        (pending_.empty() || streamNextMs_ < pending_.front().dueMs)) {
      pending_.push_front({streamNextMs_, NextBabble()});
      streamNextMs_ += BabbleEveryMs();
    }
    if (pending_.empty() || pending_.front().dueMs > nowMs) break;
    Pending &front = pending_.front();
    const size_t n = std::min(max - out.size(), front.bytes.size());
    out.append(front.bytes, 0, n);
    front.bytes.erase(0, n);
    if (front.bytes.empty()) pending_.pop_front();
  }
  return out;
}

const std::vector<std::string> &ModemModel::CommandsSeen() const {
  return commands_;
}

bool ModemModel::HasAnswered(size_t commands) const {
  return commands_.size() >= commands && pending_.empty() &&
         streamNextMs_ == kNoModemOutput;
}

void ModemModel::Answer(const std::string &line, int64_t nowMs) {
  const std::string command = Upper(line);
  for (const auto &reply : persona_->replies) {
    if (reply.command != command) continue;
    for (const auto &part : reply.parts)
      Queue(nowMs + part.afterMs, part.bytes);
    return;
  }
  Queue(nowMs + kUnknownCommandMs, kUnknownCommandReply);
}

void ModemModel::Queue(int64_t dueMs, const std::string &bytes) {
  if (bytes.empty()) return;
  if (persona_->dripMs > 0) {
    // A slow link: byte by byte, each spaced from the last one queued, even
    // when that one has already been taken.
    for (const char c : bytes) {
      if (dripLastMs_ != kNoModemOutput) {
        dueMs = std::max(dueMs, dripLastMs_ + persona_->dripMs);
      }
      pending_.push_back({dueMs, std::string(1, c)});
      dripLastMs_ = dueMs;
    }
    return;
  }
  // One serial line out: nothing goes before what is already on its way.
  if (!pending_.empty()) dueMs = std::max(dueMs, pending_.back().dueMs);
  if (!pending_.empty() && pending_.back().dueMs == dueMs) {
    pending_.back().bytes += bytes;
  } else {
    pending_.push_back({dueMs, bytes});
  }
}

int64_t ModemModel::BabbleEveryMs() const {
  return persona_->babbleEveryMs != 0 ? persona_->babbleEveryMs
                                      : kBabbleEveryMs;
}

std::string ModemModel::NextBabble() {
  // xorshift32: the same noise on every run.
  std::string chunk(
      persona_->babbleBytes != 0 ? persona_->babbleBytes : kBabbleChunkBytes,
      '\0');
  for (char &c : chunk) {
    streamSeed_ ^= streamSeed_ << 13;
    streamSeed_ ^= streamSeed_ >> 17;
    streamSeed_ ^= streamSeed_ << 5;
    c = char(streamSeed_ >> 24);
  }
  return chunk;
}
