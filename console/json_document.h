// The answer for programs (--json): one JSON document on standard output,
// one record per port of the list, in the table's order:
//   {"tool": "smsprobe", "version": "1.2.0", "ports": [
//     {"name": "ttyUSB2", "device": "/dev/ttyUSB2", "state": "answered",
//      "rate": 9600, "at": true, "iccid": "89860012345678901234",
//      "card": ": 89860012345678901234", "signal": ": 17,99",
//      "csq": {"rssi": 17, "ber": 99}, "dbm": -79, "reason": null,
//      "holders": [], "lasting_names": ["/dev/serial/by-id/..."],
//      "usb": {"vendor": "2c7c", "product": "0125", "manufacturer": "...",
//              "model": "...", "serial": "...", "interface": 2}}
//   ]}
// With --details each record ends with "details" (console/json_details.h).
// The values of the core's own (state, rate, at, the cells, the card's
// digits as the probe learnt them, the signal read from its cell) come from
// each PortRecord; everything else the system knows of the port (device,
// reason, holders, lasting names, USB) comes from the seam (TakePortFacts,
// platform/beyond_win32.h), as it gives it.
//
// The document is ASCII: every character beyond it is written as a \u
// escape, so that its bytes pass unchanged through each platform's output
// converter, and every string is valid UTF-8 once read. No string holds a
// control character: a reply's unprintable bytes are '?' as in the table,
// and so is every byte of a system text that is not valid UTF-8 or is a
// control character.
#pragma once

// Prints the document for the list that the probe has just walked; returns
// how many ports' modems answered AT.
int PrintJsonDocument();
