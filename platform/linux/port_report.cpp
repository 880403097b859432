// The notes' store of the report (port_report.h): the one record of notes
// (report_notes.h) and the lock over it, each reason noted once per scan
// and each kind of advice once, the facts a refusal's words need gathered
// as it is noted (node_access.h, port_holders.h, the descriptor limit),
// and the report taken and written. The words are reason_texts.cpp's; a
// port's note goes to its JSON record through port_note.cpp.
#include "platform/linux/port_report.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/node_access.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/reason_texts.h"
#include "platform/linux/report_notes.h"
#include "platform/posix/console_output.h"

namespace {

// Never destroyed: the exit routine (program_life.h) tells what is left
// after static destructors may have run.
Notes &Noted = *new Notes;
// Name and reason of the unlisted names told, once per run.
std::set<std::string> &UnlistedTold = *new std::set<std::string>;

// The notes are taken by the ports' threads when every port is probed at
// once (a refused reopen, an answer) and told by the program's own thread:
// one lock for them and UnlistedTold, held by every function below that
// reads or writes them, and by WithNotes. Never destroyed, as the notes.
std::mutex &NotesLock = *new std::mutex;
using NotesGuard = std::lock_guard<std::mutex>;

bool HasPath(const std::vector<Refusal> &refusals, const std::string &path) {
  for (const Refusal &r : refusals) {
    if (r.path == path) return true;
  }
  return false;
}

// ADVICE goes to the notes unless its kind (and group) is there already.
void AddAdvice(const Advice &advice) {
  for (const Advice &noted : Noted.permissionAdvice) {
    if (noted.kind == advice.kind && noted.group == advice.group) return;
  }
  Noted.permissionAdvice.push_back(advice);
}

// The process's limit of open descriptors, for a port refused for want of
// one; none where it has none or it cannot be read.
std::optional<unsigned long long> DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(limit.rlim_cur);
}

}  // namespace

void WithNotes(const std::function<void(Notes &)> &use) {
  const NotesGuard guard(NotesLock);
  use(Noted);
}

// The facts of a port refused as in use, as port_holders.h finds them: the
// processes that run are looked at only where no holder can be seen.
PortHolderReport DescribePortHolders(const PortIdentity &port) {
  const PortHolders found = FindPortHolders(port);
  const bool seen =
      found.listedTwice || !found.holders.empty() || !found.lockFiles.empty();
  return HolderWords(port, found,
                     seen ? std::vector<PortHolder>{} : RunningProcesses(port));
}

void NoteUnlistedPort(const std::string &name, UnlistedWhy why,
                      const std::string &linked) {
  const NotesGuard guard(NotesLock);
  const std::string reason = UnlistedReason(why, linked);
  if (!UnlistedTold.insert(name + '\n' + reason).second) return;
  Noted.unlistedLines.push_back(UnlistedLine(name, reason));
}

void NoteEmptyPortList(const std::string &dir) {
  const NotesGuard guard(NotesLock);
  Noted.emptyList = EmptyPortListLines(Printable(dir));
}

void NoteNoPortNamed() {
  const NotesGuard guard(NotesLock);
  Noted.noPortNamed = true;
}

int NoteRefusedOpen(const PortIdentity &port, int err) {
  const NotesGuard guard(NotesLock);
  const std::string &path = port.facts.devicePath;
  // A port is tried at both rates in a scan: one line for it is enough.
  // ENODEV: a node still there whose device was unplugged.
  if (err == ENOENT || err == ENOTDIR || err == ENODEV) {
    if (!HasPath(Noted.missing, path)) {
      Noted.missing.push_back(
          Refusal{path, kNoSuchDevice, PortReason::kMissing});
    }
  } else if (err == EACCES || err == EPERM) {
    if (!HasPath(Noted.noPermission, path)) {
      NodeAccess access;
      const bool seen = ReadNodeAccess(path, &access);
      std::string detail;
      const Advice advice =
          DescribePermission(port, seen ? &access : nullptr, &detail);
      Noted.noPermission.push_back(
          Refusal{path, kPermissionDenied + detail, PortReason::kPermission});
      AddAdvice(advice);
      if (advice.kind == AdviceKind::kNoGroup) {
        std::string match;
        std::string ports;
        KernelMatch(port, &match, &ports);
        AddOnce(&Noted.noGroupPorts, Printable(ports));
        AddOnce(&Noted.noGroupMatches, Printable(match));
      }
    }
  } else if (err == EMFILE || err == ENFILE) {
    if (!HasPath(Noted.noDescriptor, path)) {
      Noted.noDescriptor.push_back(
          Refusal{path, NoDescriptorWhy(err, DescriptorLimit()),
                  PortReason::kDescriptorLimit});
    }
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    if (!HasPath(Noted.held, path)) {
      const PortHolderReport holders = DescribePortHolders(port);
      Noted.held.push_back(Refusal{
          path, holders.why,
          holders.listedTwice ? PortReason::kListedTwice : PortReason::kHeld});
      for (const std::string &line : holders.remedies) {
        AddOnce(&Noted.remedies, line);
      }
    }
  } else if (!HasPath(Noted.missing, path)) {
    Noted.missing.push_back(
        Refusal{path, CannotBeOpened(err), PortReason::kOpenFailed, err});
  }
  return err;
}

void NoteNotProbed(const PortIdentity &port, NotProbedWhy why) {
  const NotesGuard guard(NotesLock);
  const std::string &path = port.facts.devicePath;
  if (HasPath(Noted.missing, path)) return;
  switch (why) {
    case NotProbedWhy::kNotATerminal:
      Noted.missing.push_back(
          Refusal{path, kNotATerminal, PortReason::kNotATerminal});
      return;
    case NotProbedWhy::kChangedAtOpen:
      Noted.missing.push_back(
          Refusal{path, kChangedAtOpen, PortReason::kChangedAtOpen});
      return;
  }
}

void NotePortLost(const PortIdentity &port, LostWhy why, int err) {
  const NotesGuard guard(NotesLock);
  const std::string &path = port.facts.devicePath;
  if (HasPath(Noted.lost, path)) return;
  switch (why) {
    case LostWhy::kWentAway:
      Noted.lost.push_back(Refusal{path, WentAway(err), PortReason::kWentAway,
                                   0, port.facts.name});
      return;
    case LostWhy::kStoppedAnswering:
      Noted.lost.push_back(Refusal{path, kStoppedAnsweringWords,
                                   PortReason::kStoppedAnswering, 0,
                                   port.facts.name});
      return;
  }
}

void NoteSystemTerminal(const PortIdentity &port, SystemTerminal which) {
  const NotesGuard guard(NotesLock);
  const std::string &path = port.facts.devicePath;
  if (HasPath(Noted.missing, path)) return;
  Noted.missing.push_back(
      Refusal{path, SystemTerminalWords(which), PortReason::kSystemTerminal});
}

void NoteNameOutsideDev(const PortIdentity &port) {
  const NotesGuard guard(NotesLock);
  if (HasPath(Noted.missing, port.facts.name)) return;
  // A link out of /dev to nothing is the link of a device gone (socat's
  // link to its pty, socat ended).
  const PortReason reason = port.outOfDev == OutOfDev::kLinkToNothing
                                ? PortReason::kMissing
                                : PortReason::kNotBelowDev;
  Noted.missing.push_back(
      Refusal{port.facts.name, OutOfDevWords(port), reason});
}

void NotePortOpened(const PortIdentity &port) {
  const NotesGuard guard(NotesLock);
  std::vector<std::string> &order = Noted.openOrder;
  if (std::find(order.begin(), order.end(), port.facts.name) == order.end()) {
    order.push_back(port.facts.name);
  }
}

void NoteListedPorts(const std::vector<PortIdentity> &ports) {
  const NotesGuard guard(NotesLock);
  Noted.listed.clear();
  for (const PortIdentity &port : ports) Noted.listed.push_back(port.facts);
}

void NotePortlessModems(const std::vector<PortlessModem> &modems) {
  const NotesGuard guard(NotesLock);
  Noted.portlessLines.clear();
  for (const PortlessModem &modem : modems) {
    for (const std::string &line : PortlessModemLines(modem)) {
      Noted.portlessLines.push_back(line);
    }
  }
}

void NotePortAnswers(const PortIdentity &port) {
  const NotesGuard guard(NotesLock);
  for (const Answer &answer : Noted.answered) {
    if (answer.name == port.facts.name) return;
  }
  Noted.answered.push_back(Answer{port.facts.name, port.facts.lastingNames});
}

std::string TakePortReport() {
  // The notes taken, and cleared, in one statement.
  Notes notes;
  {
    const NotesGuard guard(NotesLock);
    notes = std::exchange(Noted, Notes{});
  }
  return ReportText(notes);
}

void WritePortReport() {
  const std::string text = TakePortReport();
  if (text.empty()) return;
  // The table goes through stdout's buffer (and, in a UTF-8 locale, its
  // converter); it must be out before these lines follow it.
  FlushStandardOutput();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ForgetPortReportForTesting() {
  TakePortReport();
  const NotesGuard guard(NotesLock);
  UnlistedTold.clear();
}
