// What --details learnt of a port's modem and SIM, beside its row: a record
// of fixed fields inside the port's PortRecord, filled by probe/details.cpp
// during the port's turn and read by the person's block
// (console/details_block.cpp) and the JSON document (console/json_details.cpp).
//
// A text field holds what the modem gave, cut to its field and made
// printable ASCII (StoreValue's rule, probe/reply.h); "" where the modem gave
// nothing. A state is kNotGiven where no reply said it.
#pragma once

#include <cstdint>

// The SIM's state, from +CPIN: or from the CME errors 10 to 15 (3GPP TS
// 27.007 9.2.1).
enum class SimState : int32_t {
  kNotGiven,
  kReady,
  kPinNeeded,  // SIM PIN, PH-SIM PIN, SIM PIN2 or CME error 11
  kPukNeeded,  // SIM PUK, SIM PUK2 or CME error 12
  kNotInserted,
  kFailure,  // CME error 13 (failure) or 15 (wrong SIM)
  kBusy,     // CME error 14, or +CPIN: NOT READY while the SIM starts
};

// A registration's <stat> (27.007 7.2 for +CREG, 10.1.22 for +CEREG), in six
// states: the states 6 to 10 of newer releases (SMS only, emergency only,
// CSFB not preferred) are taken as the home or roaming they qualify, or as
// not registered for emergency-only; any other number is kUnknown.
enum class RegistrationState : int32_t {
  kNotGiven,
  kNotRegistered,  // 0 (and 8): not registered, not searching
  kHome,           // 1 (6, 9)
  kSearching,      // 2
  kDenied,         // 3
  kUnknown,        // 4, and any number these do not name
  kRoaming,        // 5 (7, 10)
};

struct Registration {
  RegistrationState state;
  // The location (CREG) or tracking (CEREG) area code and the cell id, as the
  // modem gives them (hexadecimal, 4 and up to 8 digits); "" when not given.
  char lac[9];
  char ci[11];
};

// Which command gave the card's number.
enum class CardSource : int32_t {
  kNone,
  kCcid,     // the table's own AT+CCID
  kQuectel,  // AT+QCCID
  kTelit,    // AT+ICCID
  kSimcom,   // AT+CICCID
  kHuawei,   // AT^ICCID?
  kSimFile,  // AT+CRSM=176,12258,0,0,10, EF_ICCID read from the card
};

// The command as the person's block and the JSON document name it: its
// text without the carriage return; null for kNone.
inline const char *CardSourceCommand(CardSource source) {
  switch (source) {
    case CardSource::kNone:
      break;
    case CardSource::kCcid:
      return "AT+CCID";
    case CardSource::kQuectel:
      return "AT+QCCID";
    case CardSource::kTelit:
      return "AT+ICCID";
    case CardSource::kSimcom:
      return "AT+CICCID";
    case CardSource::kHuawei:
      return "AT^ICCID?";
    case CardSource::kSimFile:
      return "AT+CRSM=176,12258,0,0,10";
  }
  return nullptr;
}

struct PortDetails {
  int32_t asked;  // 1 when the port's modem answered AT and was asked
  char manufacturer[41];
  char model[41];
  char revision[65];
  char imei[18];  // 14 to 17 digits (an IMEI, or an IMEISV)
  char imsi[16];  // 5 to 15 digits
  SimState sim;
  Registration creg;
  Registration cereg;
  char operatorName[41];  // as COPS names it: long, short or numeric
  char iccid[23];         // 18 to 22 digits, the filler dropped
  CardSource iccidSource;
};
