// The answer for programs (--json): one JSON document on standard output,
// one record per port of the list, in the table's order:
//   {"tool": "smsprobe", "version": "1.2.0", "ports": [
//     {"name": "ttyUSB2", "device": "/dev/ttyUSB2", "description": "EC25",
//      "state": "answered", "rate": 9600, "at": true,
//      "iccid": "89860012345678901234", "card": ": 89860012345678901234",
//      "signal": ": 17,99", "csq": {"rssi": 17, "ber": 99}, "dbm": -79,
//      "reason": null, "holders": [],
//      "lasting_names": ["/dev/serial/by-id/..."],
//      "usb": {"vendor": "2c7c", "product": "0125", "manufacturer": "...",
//              "model": "...", "serial": "...", "interface": 2,
//              "location": "1-2"}}
//   ]}
// With --details each record ends with "details" (console/json_details.h).
// The values of the core's own come from each PortRecord, as the probe
// learnt them: the state, the rate, whether AT answered, the cells, the
// card's digits, the signal's RSSI and BER. Everything the system knows of
// the port (device, description, reason, holders, lasting names, USB)
// comes from the seam's record of it (TakePortFacts, platform/beyond_win32.h;
// platform/port_facts.h), as the side filled it; a fact it does not know is
// null.
//
// The document is ASCII and its strings valid UTF-8 without a control
// character (console/json_writer.h): a reply's unprintable bytes are '?'
// as in the table, and so is every byte of a system text that is not
// well-formed UTF-8 or is a control character.
#pragma once

// Prints the document for the list that the probe has just walked; returns
// how many ports' modems answered AT.
int PrintJsonDocument();
