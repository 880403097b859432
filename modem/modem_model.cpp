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

ModemPersona Standard(const char *name, const char *description) {
  ModemPersona p;
  p.name = name;
  p.description = description;
  p.replies = {
      {"AT", At(kOk)}, {"AT+CCID", At(kCcidReply)}, {"AT+CSQ", At(kCsqReply)}};
  return p;
}

ModemPersona With(ModemPersona p, const std::string &command,
                  std::vector<Part> parts) {
  for (auto &reply : p.replies) {
    if (reply.command == command) reply.parts = std::move(parts);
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
  all.push_back(With(Standard("no-sim", "echo on; ERROR to AT+CCID"), "AT+CCID",
                     At(kError)));
  all.push_back(
      With(Standard("no-sim-cme", "echo on; +CME ERROR: 10 to AT+CCID"),
           "AT+CCID", At(kCmeError)));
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
  Queue(nowMs + kAnswerMs, kError);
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
