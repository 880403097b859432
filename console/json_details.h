// The "details" of a port's JSON record, with --details only (without it the
// record has no such key), after its other keys:
//   "details": {"manufacturer": "Quectel", "model": "EC25",
//     "revision": "EC25EFAR06A06M4G", "imei": "866758041234564",
//     "imsi": "460023209178650", "sim": "ready",
//     "creg": {"state": "home", "lac": null, "ci": null},
//     "cereg": {"state": "home", "lac": "D5C8", "ci": "0BA3F201"},
//     "operator": {"value": "CHINA MOBILE", "command": "AT+COPS?"},
//     "iccid": {"value": "89860025128306012478", "command": "AT+QCCID"}}
// null for a port whose modem did not answer AT (nothing was asked). Within
// it, what the modem did not give is null: a text, "sim", "creg" or
// "cereg" (a registration it gave without its area or cell has those
// null), "operator", "iccid".
//   sim    "ready", "pin-needed", "puk-needed", "not-inserted", "failure",
//          "busy"
//   state  "not-registered", "home", "searching", "denied", "unknown",
//          "roaming"
//   iccid  18 to 22 digits, and the command that gave them: "AT+CCID" (the
//          table's own), "AT+QCCID", "AT+ICCID", "AT+CICCID", "AT^ICCID?",
//          "AT+CRSM=176,12258,0,0,10"
// Every text is printable ASCII, as the modem's bytes were stored
// (ports/port_details.h).
#pragma once

#include "ports/port_list.h"

// With --details: ", " and the record's "details" key and value; without
// it, nothing.
void PutDetails(const PortRecord &record);
