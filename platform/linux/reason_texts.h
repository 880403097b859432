// Every word of the report (port_report.h), in the order the report prints
// them: facts in, text out. Nothing here reads the machine or keeps a note:
// port_report.cpp gathers the facts as a reason is noted and keeps the
// notes (report_notes.h); these functions word them. Each line of the
// report goes out as "smsprobe: " and the line (ReportText).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/kernel_terminal.h"
#include "platform/linux/node_access.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_identity.h"
#include "platform/linux/port_report.h"
#include "platform/linux/report_notes.h"
#include "platform/linux/usb_modems.h"

// TEXT with every byte outside printable ASCII as '?': names come from the
// environment, the file system and other programs' chosen process names,
// and none of them may reach the terminal as a control sequence.
std::string Printable(const std::string &text);

// 1. A name of SMSPROBE_PORTS that is not listed:
//    "SMSPROBE_PORTS: 'NAME' not listed: REASON".
std::string UnlistedReason(UnlistedWhy why, const std::string &linked);
std::string UnlistedLine(const std::string &name, const std::string &reason);

// 2. A port the tool asked for that is no device, no terminal, a terminal
//    of the system's own, another device when opened than when checked, or
//    whose open failed for another reason.
extern const char kNoSuchDevice[];
extern const char kNotATerminal[];
extern const char kChangedAtOpen[];
std::string OutOfDevWords(const PortIdentity &port);
const char *SystemTerminalWords(SystemTerminal which);
std::string CannotBeOpened(int err);

// 3. A port refused for lack of permission: "permission denied", and into
//    DETAIL the device's owner, group and mode where they matter, from
//    ACCESS (nullptr: its node could not be seen); the advice that would
//    let the user in.
extern const char kPermissionDenied[];
Advice DescribePermission(const PortIdentity &port, const NodeAccess *access,
                          std::string *detail);
// A udev rule's KERNEL match for PORT's kernel name, and the words for the
// ports it matches.
void KernelMatch(const PortIdentity &port, std::string *match,
                 std::string *ports);

// 4. The words for a port refused as in use (by PortHeldByOther, our lock or
//    TIOCEXCL).
struct PortHolderReport {
  // "already open in this program: the port is listed twice",
  // "in use by minicom (pid 1234)", "in use by another program", ...
  std::string why;
  // The holder is this program: the list names it twice.
  bool listedTwice = false;
  // One line each (without the program's prefix or a line feed): what to
  // do about a known program that holds the port or may hold it.
  std::vector<std::string> remedies;
};
// From what port_holders.h found of PORT's holders (FOUND) and, where it
// names none, the processes that run (RUNNING).
PortHolderReport HolderWords(const PortIdentity &port, const PortHolders &found,
                             const std::vector<PortHolder> &running);

// 5. A port lost in the middle of its dialogue; one refused for want of a
//    descriptor (ERR: EMFILE, the process's LIMIT reached, none where it
//    has none or it cannot be read; ENFILE, the system's).
extern const char kStoppedAnsweringWords[];
std::string WentAway(int err);
std::string NoDescriptorWhy(int err, std::optional<unsigned long long> limit);

// 6. A machine that lists no serial port, DIR (printable) being where the
//    list was looked for.
std::vector<std::string> EmptyPortListLines(const std::string &dir);

// 9. A USB device that looks like a modem and has no serial port.
std::vector<std::string> PortlessModemLines(const PortlessModem &modem);

// The whole report of NOTES, each line "smsprobe: " and its text.
std::string ReportText(const Notes &notes);
