#include "console/details_block.h"

#include <cstring>

#include "console/turn_output.h"
#include "platform/printable_byte.h"
#include "ports/port_list.h"

namespace {

// The label column: "  operator:  " and the others padded to it.
constexpr int kLabelWidth = 11;

void PrintLine(const char *label, const char *value) {
  PrintText("  %-*s%s\n", kLabelWidth, label, value);
}

const char *Given(const char *value) {
  return value[0] != '\0' ? value : "not given";
}

// The port's name as its row shows it: printable ASCII, '?' for any other
// byte (the cells' rule, PrintableByte).
void PrintPortName(const char *portName) {
  char shown[sizeof PortRecord::portName];
  size_t length = 0;
  while (length < sizeof shown - 1 && portName[length] != '\0') {
    shown[length] = PrintableByte(portName[length]);
    length++;
  }
  shown[length] = '\0';
  PrintText("%s\n", shown);
}

const char *SimWords(SimState state) {
  switch (state) {
    case SimState::kNotGiven:
      break;
    case SimState::kReady:
      return "ready";
    case SimState::kPinNeeded:
      return "PIN needed: the SIM waits for its PIN, and smsprobe sends none";
    case SimState::kPukNeeded:
      return "PUK needed: the SIM is blocked until its PUK is given, and "
             "smsprobe sends none";
    case SimState::kNotInserted:
      return "not inserted";
    case SimState::kFailure:
      return "failure: the modem cannot use the SIM";
    case SimState::kBusy:
      return "busy: the SIM is still starting";
  }
  return "not given";
}

const char *RegistrationWords(RegistrationState state) {
  switch (state) {
    case RegistrationState::kNotGiven:
      break;
    case RegistrationState::kNotRegistered:
      return "not registered";
    case RegistrationState::kHome:
      return "home network";
    case RegistrationState::kSearching:
      return "searching";
    case RegistrationState::kDenied:
      return "denied";
    case RegistrationState::kUnknown:
      return "unknown";
    case RegistrationState::kRoaming:
      return "roaming";
  }
  return "not given";
}

void PrintRegistration(const char *label, const Registration &registration) {
  PrintText("  %-*s%s", kLabelWidth, label,
            RegistrationWords(registration.state));
  const bool lac = registration.lac[0] != '\0';
  const bool ci = registration.ci[0] != '\0';
  if (lac || ci) {
    PrintText(" (");
    if (lac) PrintText("area %s", registration.lac);
    if (ci) PrintText("%scell %s", lac ? ", " : "", registration.ci);
    PrintText(")");
  }
  PrintText("\n");
}

void PrintBlock(const PortRecord &record) {
  const PortDetails &details = record.details;
  PrintPortName(record.portName);
  PrintLine("maker:", Given(details.manufacturer));
  PrintLine("model:", Given(details.model));
  PrintLine("firmware:", Given(details.revision));
  PrintLine("IMEI:", Given(details.imei));
  PrintLine("IMSI:", Given(details.imsi));
  PrintLine("SIM:", SimWords(details.sim));
  PrintRegistration("CREG:", details.creg);
  PrintRegistration("CEREG:", details.cereg);
  PrintLine("operator:", Given(details.operatorName));
  // The table's own AT+CCID shows its number in the row already.
  if (details.iccidSource != CardSource::kNone &&
      details.iccidSource != CardSource::kCcid) {
    const char *command = CardSourceCommand(details.iccidSource);
    PrintText("  %-*s%s, from %s\n", kLabelWidth, "card:", details.iccid,
              command);
  }
  PrintText("\n");
}

}  // namespace

void PrintDetailsBlocks() {
  // No list at all: the scan could not allocate its head.
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    if (PortCursor->details.asked == 1) PrintBlock(*PortCursor);
  }
}
