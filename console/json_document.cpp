#include "console/json_document.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/json_details.h"
#include "console/json_writer.h"
#include "console/texts.h"
#include "platform/beyond_win32.h"
#include "ports/port_list.h"

// SMSPROBE_VERSION_TEXT: the build's version (cmake/version.cmake).
#include "smsprobe_version.h"

namespace {

// ---- Strings ---------------------------------------------------------------

bool IsControl(uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

// One character of a string: ASCII as itself (quote and backslash escaped),
// anything beyond as \uXXXX, above U+FFFF as its surrogate pair.
void PutCodePoint(uint32_t codePoint) {
  if (codePoint == '"' || codePoint == '\\') {
    printf("\\%c", static_cast<char>(codePoint));
  } else if (codePoint < 0x80) {
    fputc(static_cast<int>(codePoint), stdout);
  } else if (codePoint < 0x10000) {
    printf("\\u%04x", static_cast<unsigned>(codePoint));
  } else {
    const uint32_t above = codePoint - 0x10000;
    printf("\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)),
           static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
  }
}

// The length of the well-formed UTF-8 sequence at text, with its code point;
// 0 for a byte that begins none (a stray trail byte, an overlong form, a
// surrogate, beyond U+10FFFF, a sequence cut short).
size_t DecodeUtf8(const unsigned char *text, uint32_t *codePoint) {
  const unsigned char lead = text[0];
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; i++) {
    if ((text[i] & 0xC0) != 0x80) return 0;  // the terminator included
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

}  // namespace

// A string from UTF-8 text; null for no text. A byte that is not part of a
// well-formed character, and every control character, is written as '?'.
void PutString(const char *text) {
  if (text == nullptr) {
    printf("null");
    return;
  }
  fputc('"', stdout);
  const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
  while (*at != '\0') {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(at, &codePoint);
    if (length == 0 || IsControl(codePoint)) {
      fputc('?', stdout);
      at += 1;
    } else {
      PutCodePoint(codePoint);
      at += length;
    }
  }
  fputc('"', stdout);
}

void PutKey(const char *key) { printf("\"%s\": ", key); }

namespace {

// The fixed GBK texts the probe stores in a cell, with their UTF-8 forms.
// Every other byte of a cell is printable ASCII: the probe stores a reply's
// other bytes as '?' (StoreValue), and so the document shows what the table
// shows.
struct CellText {
  const char *gbk;
  const char *utf8;
};
constexpr CellText kCellTexts[] = {
    {kCardNotRead, u8"\u672A\u8BFB\u5361"},  // 未读卡
    {kNoSignal, u8"\u65E0\u4FE1\u53F7"},     // 无信号
};

void PutCell(const char *cell) {
  for (const CellText &text : kCellTexts) {
    if (std::strcmp(cell, text.gbk) == 0) {
      PutString(text.utf8);
      return;
    }
  }
  PutString(cell);
}

void PutBool(bool value) { printf("%s", value ? "true" : "false"); }

// ---- Values read from the cells --------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number of one to three digits at *text, moved past.
bool TakeSmallNumber(const char **text, int *value) {
  const char *c = *text;
  int number = 0;
  int count = 0;
  while (IsDigit(*c) && count < 3) {
    number = number * 10 + (*c - '0');
    c++;
    count++;
  }
  if (count == 0 || IsDigit(*c)) return false;
  *text = c;
  *value = number;
  return true;
}

// The signal cell's "RSSI,BER" (": 17,99"), as +CSQ gives them.
bool SignalQuality(const char *cell, int *rssi, int *ber) {
  const char *c = cell;
  if (*c == ':') c++;
  while (*c == ' ') c++;
  if (!TakeSmallNumber(&c, rssi) || *c != ',') return false;
  c++;
  while (*c == ' ') c++;
  if (!TakeSmallNumber(&c, ber)) return false;
  while (*c == ' ') c++;
  return *c == '\0';
}

// ---- One port's record ------------------------------------------------------

// ITU-T E.118: an ICCID has 18 to 22 digits. A shorter run of digits, or
// one the read or the record cut off, is part of a number, and a program
// that keys on it would take one SIM for another.
constexpr size_t kIccidLeastDigits = 18;
constexpr size_t kIccidMostDigits = 22;
static_assert(sizeof PortRecord::cardDigits == kIccidMostDigits + 1,
              "the record holds the longest ICCID");

bool IsWholeIccid(const PortRecord &record) {
  const size_t length = std::strlen(record.cardDigits);
  return record.cardWhole == 1 && length >= kIccidLeastDigits &&
         length <= kIccidMostDigits;
}

bool Answered(const PortRecord &record) {
  return std::strcmp(record.atFlag, kAtOk) == 0;
}

// The name without the device prefix \\.\ that the list gives every port.
const char *ShortName(const char *portName) {
  static constexpr char kDevicePrefix[] = "\\\\.\\";
  const size_t prefix = sizeof kDevicePrefix - 1;
  return std::strncmp(portName, kDevicePrefix, prefix) == 0 ? portName + prefix
                                                            : portName;
}

const char *ReasonCode(PortReason reason) {
  for (const PortReasonName &name : kPortReasonNames) {
    if (name.reason == reason) return name.code;
  }
  return nullptr;
}

// What the tool's own record says of an unavailable port that the system
// gave no reason for: whether its open got a handle.
constexpr char kNoSettingsText[] = "opened, but the port took no line settings";
constexpr char kNotOpenedText[] = "the port could not be opened";

// A reason that comes during a port's probe, after its open: the port is
// not unavailable, its row holds what it answered before, and the record
// is the one place that tells it (standard error does not, with --json).
bool ComesDuringProbe(PortReason reason) {
  return reason == PortReason::kWentAway ||
         reason == PortReason::kStoppedAnswering;
}

void PutFacts(const PortRecord &record, PortFacts facts) {
  if (record.unavailable == 0) {
    if (!ComesDuringProbe(facts.reason)) facts.reason = PortReason::kNone;
  } else if (facts.reason == PortReason::kNone) {
    const bool opened = record.handle != INVALID_HANDLE_VALUE;
    facts.reason =
        opened ? PortReason::kNotConfigurable : PortReason::kOpenFailed;
    facts.reasonText = opened ? kNoSettingsText : kNotOpenedText;
  }
  PutKey("reason");
  const char *code = ReasonCode(facts.reason);
  if (code == nullptr) {
    printf("null");
  } else {
    printf("{");
    PutKey("code");
    PutString(code);
    printf(", ");
    PutKey("text");
    PutString(facts.reasonText != nullptr ? facts.reasonText : "");
    printf("}");
  }
  printf(", ");
  PutKey("holders");
  printf("[");
  for (size_t i = 0; i < facts.holderCount; i++) {
    printf("%s{", i == 0 ? "" : ", ");
    PutKey("pid");
    printf("%ld, ", facts.holders[i].pid);
    PutKey("command");
    PutString(facts.holders[i].command != nullptr ? facts.holders[i].command
                                                  : "");
    printf("}");
  }
  printf("], ");
  PutKey("lasting_names");
  printf("[");
  for (size_t i = 0; i < facts.lastingNameCount; i++) {
    if (i != 0) printf(", ");
    PutString(facts.lastingNames[i]);
  }
  printf("], ");
  PutKey("usb");
  if (facts.usb == nullptr) {
    printf("null");
    return;
  }
  const UsbIdentity &usb = *facts.usb;
  printf("{");
  PutKey("vendor");
  PutString(usb.vendor);
  printf(", ");
  PutKey("product");
  PutString(usb.product);
  printf(", ");
  PutKey("manufacturer");
  PutString(usb.manufacturer);
  printf(", ");
  PutKey("model");
  PutString(usb.model);
  printf(", ");
  PutKey("serial");
  PutString(usb.serial);
  printf(", ");
  PutKey("interface");
  if (usb.interfaceNumber < 0) {
    printf("null");
  } else {
    printf("%d", usb.interfaceNumber);
  }
  printf("}");
}

void PutRecord(const PortRecord &record) {
  const bool available = record.unavailable == 0;
  const bool answered = Answered(record);
  const PortFacts facts = TakePortFacts(record.portName);

  printf("{");
  PutKey("name");
  PutString(ShortName(record.portName));
  printf(", ");
  PutKey("device");
  PutString(facts.device);  // null: nothing was opened (a name out of /dev)
  printf(", ");
  PutKey("state");
  PutString(!available ? "unavailable" : answered ? "answered" : "no-answer");
  printf(", ");
  PutKey("rate");
  if (available) {
    printf("%d", static_cast<int>(record.baudRate));
  } else {
    printf("null");
  }
  printf(", ");
  PutKey("at");
  PutBool(answered);
  printf(", ");

  // The cells as the table shows them; an unavailable port's row has none.
  PutKey("iccid");
  if (available && IsWholeIccid(record)) {
    PutString(record.cardDigits);
  } else {
    printf("null");
  }
  printf(", ");
  PutKey("card");
  if (available) {
    PutCell(record.cardNo);
  } else {
    printf("null");
  }
  printf(", ");
  PutKey("signal");
  if (available) {
    PutCell(record.signal);
  } else {
    printf("null");
  }
  printf(", ");
  int rssi = 0;
  int ber = 0;
  const bool quality = available && SignalQuality(record.signal, &rssi, &ber);
  PutKey("csq");
  if (quality) {
    printf("{");
    PutKey("rssi");
    printf("%d, ", rssi);
    PutKey("ber");
    printf("%d}", ber);
  } else {
    printf("null");
  }
  printf(", ");
  // 0 is -113 dBm or less, 31 is -51 dBm or more, in steps of 2 dB; 99 is
  // "not known".
  PutKey("dbm");
  if (quality && rssi <= 31) {
    printf("%d", -113 + 2 * rssi);
  } else {
    printf("null");
  }
  printf(", ");
  PutFacts(record, facts);
  PutDetails(record);  // with --details only
  printf("}");
}

}  // namespace

int PrintJsonDocument() {
  printf("{");
  PutKey("tool");
  PutString("smsprobe");
  printf(", ");
  PutKey("version");
  PutString(SMSPROBE_VERSION_TEXT);
  printf(", ");
  PutKey("ports");
  printf("[");
  int answered = 0;
  bool first = true;
  if (PortHead != nullptr) {
    for (PortCursor = PortHead->next; PortCursor != nullptr;
         PortCursor = PortCursor->next) {
      printf("%s\n  ", first ? "" : ",");
      first = false;
      PutRecord(*PortCursor);
      if (Answered(*PortCursor)) answered++;
    }
  }
  printf("%s]}\n", first ? "" : "\n");
  return answered;
}
