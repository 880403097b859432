// Fuzz target: the whole program's scan of one port on the simulated
// platform - the port list, the open at 9600, the probe with its fallback,
// the row, the prompt and the teardown - with the fuzzer's bytes as the
// port's fault and as what its modem sends. The bytes are read as a port
// script, whose format platform/sim/port_script.h gives: the port's fault, the
// modem's manner and timing, and its replies to "AT", "AT+CCID" and
// "AT+CSQ".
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
// (tests/turn_bound.h). A violation aborts, so libFuzzer reports the input.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/texts.h"
#include "platform/sim/port_script.h"
#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"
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

void CheckListAtThePrompt() {
  if (PortHead == nullptr || PortHead->next == nullptr ||
      PortHead->next->next != nullptr) {
    Violation("the list does not hold exactly the one port at the prompt");
  }
  CheckRecord(*PortHead->next);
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
  sim::AtNextKey([&prompted] {
    prompted = true;
    CheckListAtThePrompt();
  });
  sim::QueueKey(27, VK_ESCAPE);
  const std::string output = sim::RunTool();

  if (!prompted) Violation("the scan never reached its prompt");
  if (sim::Now() > turn_bound::kTurnBoundMs) {
    Violation("the turn took %lld ms; the time-outs allow %lld",
              static_cast<long long>(sim::Now()),
              static_cast<long long>(turn_bound::kTurnBoundMs));
  }
  for (const char c : output) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\n') Violation("control byte 0x%02X printed", u);
  }
  if (sim::OpenHandles() != 0) Violation("a handle is open after the scan");
  return 0;
}
