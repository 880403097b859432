// Which port of a USB device is which: a modem shows three to five serial
// ports (its AT port, its diagnostic and GPS ports, its modem port), and a
// pool's operator needs to know which of them is the AT port of which stick.
// After the table, on standard error, one line for each USB device with two
// or more of the scan's ports, worked out here once from the ports' records
// (platform/port_facts.h) for every side: Linux's report
// (platform/linux/port_report.cpp), Windows' (platform/windows/scan_report.cpp)
// and the simulated platform's. The ports of one device are those whose
// usbIdentity.location is the same. With --json no line is written: the
// records carry the same facts.
//
// A line, its texts made safe (SafeText):
//   USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF): COM5
//   "Quectel USB DM Port", COM6 "Quectel USB NMEA Port", COM7 "Quectel USB
//   AT Port" answers AT, COM8 "Quectel USB Modem"
// The device by its manufacturer and product strings, its ids, its serial
// number and, where the location does not hold the serial already, its
// location ("at 1-1.2"); each port by its name and its description, and its
// interface number where it has no description of its own (one that is the
// device's product string says nothing more) or shares it with another port
// of the device ("CDC Abstract Control Model (ACM)" on each); "; none
// answers AT" where no port of it answered in this scan.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"

// A port of the scan and whether its modem answered AT in it.
struct ScannedPort {
  const PortFacts *facts;
  bool answeredAt;
};

// The lines, without the program's prefix or a line feed, one per USB
// device with two or more of PORTS, in the order of each device's first
// port in PORTS, its ports in that order too.
std::vector<std::string> DevicePortLines(const std::vector<ScannedPort> &ports);

// TEXT, from a device or the system, fit for a terminal: each well-formed
// UTF-8 character kept but the control characters (C0, DEL, C1), and '?'
// for each of those and for every byte that is no part of a well-formed
// character.
std::string SafeText(const std::string &text);
