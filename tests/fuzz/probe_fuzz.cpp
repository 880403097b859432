// Fuzz target: the whole program's scan of one port on the simulated
// platform - the port list, the open at 9600, the probe with its fallback,
// the row, the prompt and the teardown - with the fuzzer's bytes as the
// port's fault and as what its modem sends. The bytes are read as a port
// script, whose format platform/sim/port_script.h gives: the port's fault, the
// modem's manner and timing, whether the tool runs with --details, and its
// replies to "AT", "AT+CCID", "AT+CSQ" and the --details queries.
//
// Every input must leave: no crash, no memory error or undefined behaviour
// (the sanitizers), the port's record with atFlag, cardNo and signal each
// terminated within its size and holding either printable ASCII or one of
// the tool's own texts, in an order that makes sense (no AT answer: card not
// read; card not read: no signal), a value taken without a colon a single
// word, the card's digits digits alone and whole only where there are some,
// atAnswered as atFlag says, the signal's numbers only where the reply gave
// them, no control byte but the line feed in the output, no handle left open,
// and the port's turn within the bound the time-outs allow
// (tests/turn_bound.h), with --details that bound and kDetailsBoundMs; the
// details asked only of a modem that answered AT, every text printable and
// terminated, every state one of its own, a card number of 18 to 22 digits
// with its command. A violation aborts, so libFuzzer reports the input.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/texts.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"
#include "probe/details.h"
#include "tests/turn_bound.h"

namespace {

[[noreturn]] void Violation(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("probe_fuzz: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

template <size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

bool PrintableValue(const char *text) {
  if (*text == '\0') return false;  // a value is never empty
  for (; *text != '\0'; text++) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

bool BareValueWithSpace(const char *value) {
  return value[0] != ':' && std::strchr(value, ' ') != nullptr;
}

void CheckRecord(const PortRecord &record) {
  if (!Terminated(record.atFlag) || !Terminated(record.cardNo) ||
      !Terminated(record.signal)) {
    Violation("a text field is not terminated within its size");
  }
  const bool atOk = std::strcmp(record.atFlag, kAtOk) == 0;
  const bool noAt = std::strcmp(record.atFlag, kNoAt) == 0;
  const bool cardNotRead = std::strcmp(record.cardNo, kCardNotRead) == 0;
  const bool noSignal = std::strcmp(record.signal, kNoSignal) == 0;
  if (!atOk && !noAt) Violation("atFlag holds \"%s\"", record.atFlag);
  if (!cardNotRead && !PrintableValue(record.cardNo)) {
    Violation("cardNo holds \"%s\"", record.cardNo);
  }
  if (!noSignal && !PrintableValue(record.signal)) {
    Violation("signal holds \"%s\"", record.signal);
  }
  // A value taken without a colon is a single word: a reply in words is
  // an answer, not a value.
  if (!cardNotRead && BareValueWithSpace(record.cardNo)) {
    Violation("cardNo holds the words \"%s\"", record.cardNo);
  }
  if (!noSignal && BareValueWithSpace(record.signal)) {
    Violation("signal holds the words \"%s\"", record.signal);
  }
  if (noAt && !(cardNotRead && noSignal)) {
    Violation("no AT answer, yet a card number or a signal");
  }
  if (cardNotRead && !noSignal) Violation("card not read, yet a signal");
  // The card's digits as the probe learnt them: digits alone, only beside
  // a card number, and whole only where there are some.
  if (!Terminated(record.cardDigits)) {
    Violation("cardDigits is not terminated within its size");
  }
  for (const char *c = record.cardDigits; *c != '\0'; c++) {
    if (*c < '0' || *c > '9')
      Violation("cardDigits holds \"%s\"", record.cardDigits);
  }
  if (cardNotRead && record.cardDigits[0] != '\0') {
    Violation("card not read, yet its digits \"%s\"", record.cardDigits);
  }
  if (record.cardWhole != 0 &&
      (record.cardWhole != 1 || record.cardDigits[0] == '\0')) {
    Violation("cardWhole is %d beside the digits \"%s\"", record.cardWhole,
              record.cardDigits);
  }
  // AT's answer and the signal's numbers as data: the same as their cells
  // say, and the numbers only where the reply gave them, each of at most
  // three digits.
  if (record.atAnswered != (atOk ? 1 : 0)) {
    Violation("atAnswered is %d beside atFlag \"%s\"", record.atAnswered,
              record.atFlag);
  }
  if (record.signalGiven != 0 && (record.signalGiven != 1 || noSignal)) {
    Violation("signalGiven is %d beside the signal \"%s\"", record.signalGiven,
              record.signal);
  }
  if ((record.signalGiven == 0 && (record.rssi != 0 || record.ber != 0)) ||
      record.rssi < 0 || record.rssi > 999 || record.ber < 0 ||
      record.ber > 999) {
    Violation("rssi %d and ber %d with signalGiven %d", record.rssi, record.ber,
              record.signalGiven);
  }
  if (record.unavailable != 0 && record.unavailable != 1) {
    Violation("unavailable is %d", record.unavailable);
  }
  if (record.baudRate != 0 && record.baudRate != 9600 &&
      record.baudRate != 115200) {
    Violation("baudRate is %d", record.baudRate);
  }
}

// A text of the details: terminated in its field, and printable, or empty
// where the modem gave none.
template <size_t N>
void CheckDetailText(const char (&field)[N], const char *name) {
  if (!Terminated(field)) Violation("details.%s is not terminated", name);
  if (field[0] != '\0' && !PrintableValue(field)) {
    Violation("details.%s holds \"%s\"", name, field);
  }
}

void CheckDigits(const char *field, size_t least, size_t most,
                 const char *name) {
  const size_t length = std::strlen(field);
  if (length == 0) return;
  if (length < least || length > most) {
    Violation("details.%s has %zu digits", name, length);
  }
  for (const char *c = field; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') Violation("details.%s holds \"%s\"", name, field);
  }
}

void CheckRegistration(const Registration &registration, const char *name) {
  const auto state = static_cast<int32_t>(registration.state);
  if (state < 0 || state > static_cast<int32_t>(RegistrationState::kRoaming)) {
    Violation("details.%s.state is %d", name, state);
  }
  CheckDetailText(registration.lac, name);
  CheckDetailText(registration.ci, name);
  if (registration.state == RegistrationState::kNotGiven &&
      (registration.lac[0] != '\0' || registration.ci[0] != '\0')) {
    Violation("details.%s: an area or a cell without a state", name);
  }
}

void CheckDetails(const PortRecord &record, bool asked) {
  const PortDetails &details = record.details;
  const bool answered = std::strcmp(record.atFlag, kAtOk) == 0;
  if (details.asked != (asked && answered ? 1 : 0)) {
    Violation("details.asked is %d (--details %d, AT answered %d)",
              details.asked, asked, answered);
  }
  CheckDetailText(details.manufacturer, "manufacturer");
  CheckDetailText(details.model, "model");
  CheckDetailText(details.revision, "revision");
  if (!Terminated(details.imei) || !Terminated(details.imsi) ||
      !Terminated(details.iccid)) {
    Violation("a number of the details is not terminated");
  }
  CheckDigits(details.imei, 14, 17, "imei");
  CheckDigits(details.imsi, 5, 15, "imsi");
  CheckDigits(details.iccid, 18, 22, "iccid");
  const auto sim = static_cast<int32_t>(details.sim);
  if (sim < 0 || sim > static_cast<int32_t>(SimState::kBusy)) {
    Violation("details.sim is %d", sim);
  }
  CheckRegistration(details.creg, "creg");
  CheckRegistration(details.cereg, "cereg");
  CheckDetailText(details.operatorName, "operator");
  const auto source = static_cast<int32_t>(details.iccidSource);
  if (source < 0 || source > static_cast<int32_t>(CardSource::kSimFile)) {
    Violation("details.iccidSource is %d", source);
  }
  if ((details.iccid[0] != '\0') !=
      (details.iccidSource != CardSource::kNone)) {
    Violation("details.iccid \"%s\" beside the source %d", details.iccid,
              source);
  }
  if (details.iccidSource == CardSource::kCcid &&
      std::strcmp(details.iccid, record.cardDigits) != 0) {
    Violation("details.iccid from AT+CCID is not the card's digits");
  }
  if (details.asked == 0 &&
      (details.manufacturer[0] != '\0' || details.sim != SimState::kNotGiven ||
       details.iccidSource != CardSource::kNone)) {
    Violation("details learnt of a port not asked");
  }
}

void CheckListAtThePrompt(bool details) {
  if (PortHead == nullptr || PortHead->next == nullptr ||
      PortHead->next->next != nullptr) {
    Violation("the list does not hold exactly the one port at the prompt");
  }
  CheckRecord(*PortHead->next);
  CheckDetails(*PortHead->next, details);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The simulated platform's faults - a read that would wait forever, a main
  // that does not return 0 - are violations too: each ends the run.
  sim::SetFaultReporter(
      [](const char *file, int line, const std::string &message) {
        Violation("%s:%d: %s", file, line, message.c_str());
      });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The port's modem keeps a pointer to the persona: it lives until the
  // next input's Reset.
  static sim::PortScript script;
  sim::Reset();
  script = sim::DecodePortScript(data, size);
  sim::AddScriptedPort("COM1", script.fault, script.writeStallMs,
                       script.noModem ? nullptr : &script.persona);

  bool prompted = false;
  const bool details = script.details;
  sim::AtNextKey([&prompted, details] {
    prompted = true;
    CheckListAtThePrompt(details);
  });
  sim::QueueKey(27, VK_ESCAPE);
  const std::string output = sim::RunTool(
      details ? std::vector<std::string>{"-d"} : std::vector<std::string>{});

  if (!prompted) Violation("the scan never reached its prompt");
  const int64_t bound =
      turn_bound::kTurnBoundMs + (details ? int64_t{kDetailsBoundMs} : 0);
  if (sim::Now() > bound) {
    Violation("the turn took %lld ms; the time-outs allow %lld",
              static_cast<long long>(sim::Now()),
              static_cast<long long>(bound));
  }
  for (const char c : output) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\n') Violation("control byte 0x%02X printed", u);
  }
  if (sim::OpenHandles() != 0) Violation("a handle is open after the scan");
  return 0;
}
