// Every word the .exe writes on standard error after the table, and the
// reasons its JSON records give, in the order the report writes them
// (ReportText):
//  - each port whose open was refused, once, in the list's order: one the
//    system lists but that no device answers (errors 2 and 3), one refused
//    for another reason than a holder, in the system's own words
//    (FormatMessageW's, in the console's language) with the error's
//    number;
//  - each port that another program has open (errors 5, 32 and 33: access
//    denied, a sharing or a lock violation, which a driver's exclusive
//    open gives), with the holders the handle list names
//    (handle_holders.h), then, once, why a holder could not be named;
//  - which port of a USB device is which (platform/device_ports.h);
//  - the USB modems without a COM port (device_tree.h), each with what to
//    do.
// Plain C++, no Windows header: the Linux build's tests check it too
// (tests/windows/). scan_report.cpp gathers the facts and writes the text.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "platform/windows/device_tree.h"

// The reason of a refused open, by the error CreateFileA gave.
PortReason ReasonOfOpenError(unsigned long error);

// What the handle list said of the holders of a port refused as held.
enum class HolderSight {
  kNamed,       // holders lists them
  kOutOfSight,  // none of the handles this user may see is the port's
  kCut,         // the list was too long to look through in the time allowed
};

struct RefusedOpen {
  std::string port;  // COM7
  unsigned long error = 0;
  // Refused because the tool itself has the port open: the list names it
  // twice.
  bool listedTwice = false;
  std::string systemWords;  // FormatMessageW's text of the error, in UTF-8
  std::vector<PortHolderFact> holders;
  HolderSight sight = HolderSight::kOutOfSight;
};

// The reason of a refused open: ReasonOfOpenError, or kListedTwice.
PortReason ReasonOf(const RefusedOpen &refused);

// The reason's words, for its line and its JSON record: "in use by
// SMSGateway.exe (pid 1234)", "in use by another program", "listed by the
// system, but no device answers its name ...", "cannot be opened: WORDS
// (error N)", "already open in this program: the port is listed twice".
std::string RefusalText(const RefusedOpen &refused);

// The lines for a USB modem without a COM port: why, then, indented, what
// to do.
std::vector<std::string> ModemWithoutPortLines(const ModemWithoutPort &modem);

// The report after a scan, each line with the program's prefix and a line
// feed: the refusals of REFUSED, the lines of DEVICELINES, the modems of
// MODEMS, in that order; "" where there is nothing to tell.
std::string ReportText(const std::vector<RefusedOpen> &refused,
                       const std::vector<std::string> &deviceLines,
                       const std::vector<ModemWithoutPort> &modems);
