// The notes of the report (port_report.h) as data: what was noted since the
// last report, in the order the report tells it. port_report.cpp keeps the
// one record of them and its lock, and lets each kind of advice in once;
// reason_texts.cpp words them; port_note.cpp takes one port's note out for
// its JSON record. Included by those three files only.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"

// What would let the user open a port refused for lack of permission,
// each kind told once per scan, whatever the ports that need it.
enum class AdviceKind {
  kDialout,         // the usual case: a device of the group dialout
  kJoinGroup,       // a device of another group that may open it (GROUP)
  kNoGroup,         // no group would help: root, or a udev rule
  kPseudoTerminal,  // a pty opens to its owner and to root; no udev rule
};

struct Advice {
  AdviceKind kind;
  std::string group;  // kJoinGroup: the group, printable
};

// Each refusal has its kind of reason, a case of its own whatever its
// words (platform/beyond_win32.h: the JSON document's codes), and, for one
// told in the system's words, its errno.
struct Refusal {
  std::string path;
  std::string why;  // already printable
  PortReason reason;
  int err = 0;
  std::string name{};  // a port lost mid-dialogue: its name, for the order
  // A port listed twice: its refusal taken for a record (TakePortNote),
  // kept for the port's later records, and no longer told.
  bool taken = false;
};

struct Answer {
  std::string name;
  std::vector<std::string> lastingNames;
};

// What the next report tells, in the order it tells it.
struct Notes {
  std::vector<std::string> unlistedLines;
  // Nodes that are not there, names that are not below /dev, nodes that
  // are no terminal or the system's own, opens that failed otherwise.
  std::vector<Refusal> missing;
  std::vector<Refusal> noPermission;
  // What would let the user open the ports of noPermission: each kind
  // once, in the order the ports first needed it; for kNoGroup the words
  // for the ports and their udev patterns, each once.
  std::vector<Advice> permissionAdvice;
  std::vector<std::string> noGroupPorts;
  std::vector<std::string> noGroupMatches;
  // Ports another program holds, and ports listed twice.
  std::vector<Refusal> held;
  // For the holders, each line once.
  std::vector<std::string> remedies;
  // Ports refused for want of a descriptor.
  std::vector<Refusal> noDescriptor;
  // The lines of a scan that found no port.
  std::vector<std::string> emptyList;
  // A scan whose SMSPROBE_PORTS named no port.
  bool noPortNamed = false;
  // Ports lost in the middle of their dialogue.
  std::vector<Refusal> lost;
  // The ports whose modem answered AT, in the order of their turns.
  std::vector<Answer> answered;
  // The ports opened in this scan, in the order of their first open: the
  // list's, since the opening pass opens every port in turn before any
  // dialogue. Ports probed in parallel answer in any order; they are told
  // in this one.
  std::vector<std::string> openOrder;
  // The lines of the USB modems without a port, as the scan found them.
  std::vector<std::string> portlessLines;
  // The records of the ports the scan listed, in the list's order; and
  // whether one of them went into a JSON document, which then says which
  // port of a device is which instead.
  std::vector<PortFacts> listed;
  bool documented = false;
};

// Runs USE on the one record of notes, holding the lock that every reader
// and writer of them holds (port_report.cpp).
void WithNotes(const std::function<void(Notes &)> &use);

// LINE goes to LINES unless it is there already.
inline void AddOnce(std::vector<std::string> *lines, const std::string &line) {
  if (std::find(lines->begin(), lines->end(), line) == lines->end()) {
    lines->push_back(line);
  }
}
