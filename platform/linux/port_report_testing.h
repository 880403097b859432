// The reasons' module as the tests drive it (port_report.h). Included by
// tests only.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/port_identity.h"

// Forgets everything, the names told once per run included.
void ForgetPortReportForTesting();

// The words NoteRefusedOpen notes for a port refused as in use.
struct PortHolderReport {
  // "already open in this program: the port is listed twice",
  // "in use by minicom (pid 1234)", "in use by another program", ...
  std::string why;
  // The holder is this program: the list names the port twice.
  bool listedTwice = false;
  // One line each (without the program's prefix or a line feed): what to
  // do about a known program that holds the port or may hold it.
  std::vector<std::string> remedies;
};

// Why PORT was refused as in use (by PortHeldByOther, our lock or
// TIOCEXCL), from what port_holders.h finds.
PortHolderReport DescribePortHolders(const PortIdentity &port);
