#include "console/json_document.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/json_details.h"
#include "console/json_writer.h"
#include "console/texts.h"
#include "platform/beyond_win32.h"
#include "ports/port_list.h"

// SMSPROBE_VERSION_TEXT: the build's version (cmake/version.cmake).
#include "smsprobe_version.h"

namespace {

// ---- The values of the core's own record ----------------------------------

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

bool Answered(const PortRecord &record) { return record.atAnswered == 1; }

// The name without the device prefix \\.\ that the list gives every port.
const char *NameWithoutPrefix(const char *portName) {
  const size_t prefix = kDevicePrefixLength;
  return std::strncmp(portName, kDevicePrefix, prefix) == 0 ? portName + prefix
                                                            : portName;
}

// ---- The values of the seam's record (platform/port_facts.h) -----------

// A fact the side does not know is empty in the record, and null here.
void PutFact(const std::string &text) {
  PutString(text.empty() ? nullptr : text.c_str());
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

void PutReason(const PortRecord &record, const PortFacts &facts) {
  PortReason reason = facts.reason;
  const char *text = facts.reasonText.c_str();
  if (record.unavailable == 0) {
    if (!ComesDuringProbe(reason)) reason = PortReason::kNone;
  } else if (reason == PortReason::kNone) {
    const bool opened = record.handle != INVALID_HANDLE_VALUE;
    reason = opened ? PortReason::kNotConfigurable : PortReason::kOpenFailed;
    text = opened ? kNoSettingsText : kNotOpenedText;
  }
  PutKey("reason");
  const char *code = ReasonCode(reason);
  if (code == nullptr) {
    PutNull();
    return;
  }
  printf("{");
  PutKey("code");
  PutString(code);
  printf(", ");
  PutKey("text");
  PutString(text);
  printf("}");
}

void PutUsb(const PortFacts &facts) {
  PutKey("usb");
  if (!facts.usb) {
    PutNull();
    return;
  }
  const UsbIdentity &usb = facts.usbIdentity;
  printf("{");
  PutKey("vendor");
  PutFact(usb.vendor);
  printf(", ");
  PutKey("product");
  PutFact(usb.product);
  printf(", ");
  PutKey("manufacturer");
  PutFact(usb.manufacturer);
  printf(", ");
  PutKey("model");
  PutFact(usb.model);
  printf(", ");
  PutKey("serial");
  PutFact(usb.serial);
  printf(", ");
  PutKey("interface");
  if (usb.interfaceNumber < 0) {
    PutNull();
  } else {
    PutNumber(usb.interfaceNumber);
  }
  printf(", ");
  PutKey("location");
  PutFact(usb.location);
  printf("}");
}

void PutFacts(const PortRecord &record, const PortFacts &facts) {
  PutReason(record, facts);
  printf(", ");
  PutKey("holders");
  printf("[");
  for (size_t i = 0; i < facts.holders.size(); i++) {
    printf("%s{", i == 0 ? "" : ", ");
    PutKey("pid");
    PutNumber(facts.holders[i].pid);
    printf(", ");
    PutKey("command");
    PutString(facts.holders[i].command.c_str());
    printf("}");
  }
  printf("], ");
  PutKey("lasting_names");
  printf("[");
  for (size_t i = 0; i < facts.lastingNames.size(); i++) {
    if (i != 0) printf(", ");
    PutString(facts.lastingNames[i].c_str());
  }
  printf("], ");
  PutUsb(facts);
}

// ---- One port's record -----------------------------------------------------

void PutRecord(const PortRecord &record) {
  const bool available = record.unavailable == 0;
  const bool answered = Answered(record);
  const PortFacts &facts = TakePortFacts(record.portName);

  printf("{");
  PutKey("name");
  PutString(NameWithoutPrefix(record.portName));
  printf(", ");
  PutKey("device");
  PutFact(facts.devicePath);  // null: nothing was opened (a name out of /dev)
  printf(", ");
  PutKey("description");
  PutFact(facts.description);
  printf(", ");
  PutKey("state");
  PutString(!available ? "unavailable" : answered ? "answered" : "no-answer");
  printf(", ");
  PutKey("rate");
  if (available) {
    PutNumber(record.baudRate);
  } else {
    PutNull();
  }
  printf(", ");
  PutKey("at");
  PutBool(answered);
  printf(", ");

  // The cells as the table shows them, and what the probe learnt beside
  // them; an unavailable port's row has none.
  PutKey("iccid");
  if (available && IsWholeIccid(record)) {
    PutString(record.cardDigits);
  } else {
    PutNull();
  }
  printf(", ");
  PutKey("card");
  if (available) {
    PutCell(record.cardNo);
  } else {
    PutNull();
  }
  printf(", ");
  PutKey("signal");
  if (available) {
    PutCell(record.signal);
  } else {
    PutNull();
  }
  printf(", ");
  const bool quality = available && record.signalGiven == 1;
  PutKey("csq");
  if (quality) {
    printf("{");
    PutKey("rssi");
    PutNumber(record.rssi);
    printf(", ");
    PutKey("ber");
    PutNumber(record.ber);
    printf("}");
  } else {
    PutNull();
  }
  printf(", ");
  // 0 is -113 dBm or less, 31 is -51 dBm or more, in steps of 2 dB; 99 is
  // "not known".
  PutKey("dbm");
  if (quality && record.rssi <= 31) {
    PutNumber(-113 + 2 * record.rssi);
  } else {
    PutNull();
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
