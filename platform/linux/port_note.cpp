// TakePortNote (port_report.h): a port's note handed from the report's
// notes (report_notes.h) to its JSON record (port_facts.cpp), so that
// standard error does not tell it too: its refusal, with the reason's kind
// and its words (for a refusal told in the system's words, those words
// alone), and its answer, which the record shows.
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/port_report.h"
#include "platform/linux/report_notes.h"

namespace {

// Takes the refusal of PATH out of REFUSALS into NOTE, with its reason; one
// told in the system's words has them alone as its text. A port listed
// twice is left to TakeListedTwice.
bool TakeRefusal(std::vector<Refusal> *refusals, const std::string &path,
                 PortNote *note) {
  for (auto r = refusals->begin(); r != refusals->end(); ++r) {
    if (r->path != path || r->reason == PortReason::kListedTwice) continue;
    *note = PortNote{r->reason, r->err != 0 ? std::strerror(r->err) : r->why};
    refusals->erase(r);
    return true;
  }
  return false;
}

// The refusal of a port listed twice, for each of its records: the records
// of one name cannot be told apart here, and the one that holds the port
// (its row is no 不可用) has no use for it. It stays among the notes, no
// longer told.
bool TakeListedTwice(std::vector<Refusal> *refusals, const std::string &path,
                     PortNote *note) {
  for (Refusal &r : *refusals) {
    if (r.path != path || r.reason != PortReason::kListedTwice) continue;
    *note = PortNote{r.reason, r.why};
    r.taken = true;
    return true;
  }
  return false;
}

}  // namespace

PortNote TakePortNote(const PortIdentity &port) {
  PortNote note{PortReason::kNone, ""};
  WithNotes([&port, &note](Notes &noted) {
    noted.documented = true;
    for (auto a = noted.answered.begin(); a != noted.answered.end(); ++a) {
      if (a->name == port.facts.name) {
        noted.answered.erase(a);
        break;
      }
    }
    TakeRefusal(&noted.missing, port.facts.devicePath, &note) ||
        TakeRefusal(&noted.missing, port.facts.name, &note) ||
        TakeRefusal(&noted.noPermission, port.facts.devicePath, &note) ||
        TakeRefusal(&noted.held, port.facts.devicePath, &note) ||
        TakeRefusal(&noted.noDescriptor, port.facts.devicePath, &note) ||
        TakeRefusal(&noted.lost, port.facts.devicePath, &note) ||
        TakeListedTwice(&noted.held, port.facts.devicePath, &note);
  });
  return note;
}
