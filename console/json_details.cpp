#include "console/json_details.h"

#include <cstdio>

#include "console/arguments.h"
#include "console/json_writer.h"

namespace {

// A text the modem gave, or null.
void PutText(const char *text) { PutString(text[0] != '\0' ? text : nullptr); }

const char *SimCode(SimState state) {
  switch (state) {
    case SimState::kNotGiven:
      break;
    case SimState::kReady:
      return "ready";
    case SimState::kPinNeeded:
      return "pin-needed";
    case SimState::kPukNeeded:
      return "puk-needed";
    case SimState::kNotInserted:
      return "not-inserted";
    case SimState::kFailure:
      return "failure";
    case SimState::kBusy:
      return "busy";
  }
  return nullptr;
}

const char *RegistrationCode(RegistrationState state) {
  switch (state) {
    case RegistrationState::kNotGiven:
      break;
    case RegistrationState::kNotRegistered:
      return "not-registered";
    case RegistrationState::kHome:
      return "home";
    case RegistrationState::kSearching:
      return "searching";
    case RegistrationState::kDenied:
      return "denied";
    case RegistrationState::kUnknown:
      return "unknown";
    case RegistrationState::kRoaming:
      return "roaming";
  }
  return nullptr;
}

void PutRegistration(const Registration &registration) {
  const char *state = RegistrationCode(registration.state);
  if (state == nullptr) {
    PutNull();
    return;
  }
  printf("{");
  PutKey("state");
  PutString(state);
  printf(", ");
  PutKey("lac");
  PutText(registration.lac);
  printf(", ");
  PutKey("ci");
  PutText(registration.ci);
  printf("}");
}

// {value, command}, or null without a value.
void PutFound(const char *value, const char *command) {
  if (value[0] == '\0' || command == nullptr) {
    PutNull();
    return;
  }
  printf("{");
  PutKey("value");
  PutString(value);
  printf(", ");
  PutKey("command");
  PutString(command);
  printf("}");
}

}  // namespace

void PutDetails(const PortRecord &record) {
  if (DetailsAsked == 0) return;
  printf(", ");
  PutKey("details");
  const PortDetails &details = record.details;
  if (details.asked != 1) {
    PutNull();
    return;
  }
  printf("{");
  PutKey("manufacturer");
  PutText(details.manufacturer);
  printf(", ");
  PutKey("model");
  PutText(details.model);
  printf(", ");
  PutKey("revision");
  PutText(details.revision);
  printf(", ");
  PutKey("imei");
  PutText(details.imei);
  printf(", ");
  PutKey("imsi");
  PutText(details.imsi);
  printf(", ");
  PutKey("sim");
  PutString(SimCode(details.sim));
  printf(", ");
  PutKey("creg");
  PutRegistration(details.creg);
  printf(", ");
  PutKey("cereg");
  PutRegistration(details.cereg);
  printf(", ");
  PutKey("operator");
  PutFound(details.operatorName, "AT+COPS?");
  printf(", ");
  PutKey("iccid");
  PutFound(details.iccid, CardSourceCommand(details.iccidSource));
  printf("}");
}
