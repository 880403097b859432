#include "platform/linux/port_reasons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/linux/account_names.h"
#include "platform/linux/console_output.h"
#include "platform/linux/lasting_names.h"
#include "platform/linux/port_holders.h"

namespace {

constexpr char kProgram[] = "smsprobe: ";
constexpr char kSerialGroup[] = "dialout";
constexpr char kJoinDialout[] =
    "serial ports belong to the group dialout; to join it: "
    "sudo usermod -aG dialout $USER, then log in again";

struct Refusal {
  std::string path;
  std::string why;  // already printable
};

struct Answer {
  std::string name;
  dev_t device;
};

// Never destroyed: the exit routine (program_life.h) tells what is left
// after static destructors may have run.
std::vector<std::string> &UnlistedLines = *new std::vector<std::string>;
// Name and reason, once per run.
std::set<std::string> &UnlistedTold = *new std::set<std::string>;
// Nodes that are not there, and names that are not below /dev.
std::vector<Refusal> &Missing = *new std::vector<Refusal>;
std::vector<Refusal> &NoPermission = *new std::vector<Refusal>;
// What would let the user open the ports of NoPermission: each line once,
// in the order the ports first needed it.
std::vector<std::string> &PermissionAdvice = *new std::vector<std::string>;
std::vector<Refusal> &Held = *new std::vector<Refusal>;
// For the holders, each line once.
std::vector<std::string> &Remedies = *new std::vector<std::string>;
// The lines of a scan that found no port.
std::vector<std::string> &EmptyList = *new std::vector<std::string>;
// The ports whose modem answered AT, in the order of their turns.
std::vector<Answer> &Answered = *new std::vector<Answer>;

// Names come from the environment, the file system and other programs'
// chosen process names: none of them may reach the terminal as a control
// sequence.
std::string Printable(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        static_cast<unsigned char>(c) > 0x7E) {
      c = '?';
    }
  }
  return out;
}

bool Noted(const std::vector<Refusal> &refusals, const char *path) {
  for (const Refusal &r : refusals) {
    if (r.path == path) return true;
  }
  return false;
}

// LINES go to ADVICE unless their first line is there already.
void AddAdvice(std::vector<std::string> *advice,
               const std::vector<std::string> &lines) {
  if (lines.empty() || std::find(advice->begin(), advice->end(),
                                 lines.front()) != advice->end()) {
    return;
  }
  advice->insert(advice->end(), lines.begin(), lines.end());
}

// Whether joining the group GID, named NAME, is advice to give: a group of
// its own name (usermod takes a name), and neither root's, which gives
// much more than a port, nor tty's, whose members may write on every
// user's terminal.
bool JoinableGroup(gid_t gid, const std::string &name) {
  return gid != 0 && name != std::to_string(gid) && name != "root" &&
         name != "tty";
}

// A udev rule's KERNEL match for the port at PATH and the words for the
// ports it matches: /dev/ttyUSB9 is one of the ttyUSB[0-9]* ports, which
// udev numbers in the order they come; any other name is matched as it is.
void KernelMatch(const char *path, std::string *match, std::string *ports) {
  static const std::string kDev = "/dev/";
  std::string name = path;
  if (name.compare(0, kDev.size(), kDev) == 0) name.erase(0, kDev.size());
  size_t stem = name.size();
  while (stem > 0 && name[stem - 1] >= '0' && name[stem - 1] <= '9') stem--;
  if (stem > 0 && stem < name.size() && name.find('/') == std::string::npos) {
    *match = name.substr(0, stem) + "[0-9]*";
    *ports = "the " + name.substr(0, stem) + " ports";
  } else {
    *match = name;
    *ports = path;
  }
}

// Why the open of PATH was refused, beyond "permission denied", and what
// would let the user in:
//  - a device of the group dialout that the group may read and write: the
//    usual case, where joining dialout is all it takes (no detail);
//  - a device of another group that may read and write it (uucp on older
//    distributions): join that group;
//  - else (root:root 0600, which devtmpfs makes where no udev rule gives
//    the device a group; a group that may not write): no group helps; run
//    as root, or have udev give such ports to dialout.
// The last two name the device's owner, group and mode.
void DescribePermission(const char *path, std::string *detail,
                        std::vector<std::string> *advice) {
  struct stat status {};
  if (stat(path, &status) != 0) {
    *advice = {kJoinDialout};
    return;
  }
  const std::string group = GroupName(status.st_gid);
  const bool groupMayOpen =
      (status.st_mode & S_IRGRP) != 0 && (status.st_mode & S_IWGRP) != 0;
  if (group == kSerialGroup && groupMayOpen) {
    *advice = {kJoinDialout};
    return;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o",
                static_cast<unsigned>(status.st_mode & 07777));
  *detail = " (owner " + Printable(UserName(status.st_uid)) + ", group " +
            Printable(group) + ", mode " + mode + ")";
  if (groupMayOpen && JoinableGroup(status.st_gid, group)) {
    const std::string shown = Printable(group);
    *advice = {"members of the group " + shown +
               " may open its ports; to join it: sudo usermod -aG " + shown +
               " $USER, then log in again"};
    return;
  }
  std::string match;
  std::string ports;
  KernelMatch(path, &match, &ports);
  match = Printable(match);
  ports = Printable(ports);
  *advice = {
      "joining a group would not open " + ports +
          " above: run smsprobe as root (sudo smsprobe), or, where udev "
          "makes the devices, give them to the group dialout with a rule:",
      "  echo 'SUBSYSTEM==\"tty\", KERNEL==\"" + match +
          "\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee -a "
          "/etc/udev/rules.d/99-smsprobe.rules",
      "  then sudo udevadm control --reload, sudo udevadm trigger, and join "
      "dialout: sudo usermod -aG dialout $USER, then log in again",
  };
}

// Each answering port's line: its name and every link that leads to its
// device; nothing for a port without one.
std::string AnswersText() {
  if (Answered.empty()) return "";
  const std::vector<LastingName> names = ReadLastingNames();
  std::string text;
  for (const Answer &answer : Answered) {
    std::string links;
    for (const LastingName &name : names) {
      if (name.device != answer.device) continue;
      if (!links.empty()) links += ", ";
      links += Printable(name.path);
    }
    if (links.empty()) continue;
    text += kProgram + Printable(answer.name) +
            " answers AT; lasting names: " + links + "\n";
  }
  return text;
}

}  // namespace

void NoteUnlistedPort(const std::string &name, const std::string &reason) {
  if (!UnlistedTold.insert(name + '\n' + reason).second) return;
  UnlistedLines.push_back(std::string(kProgram) + "SMSPROBE_PORTS: '" +
                          Printable(name) + "' not listed: " + reason + "\n");
}

void NoteEmptyPortList(const std::string &dir) {
  EmptyList = EmptyPortListLines(Printable(dir));
}

int NoteRefusedOpen(const char *path, int err) {
  // A port is tried at both rates in a scan: one line for it is enough.
  if (err == ENOENT || err == ENOTDIR) {
    if (!Noted(Missing, path)) Missing.push_back(Refusal{path, "no such device"});
  } else if (err == EACCES || err == EPERM) {
    if (!Noted(NoPermission, path)) {
      std::string detail;
      std::vector<std::string> advice;
      DescribePermission(path, &detail, &advice);
      NoPermission.push_back(Refusal{path, "permission denied" + detail});
      AddAdvice(&PermissionAdvice, advice);
    }
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    if (!Noted(Held, path)) {
      const PortHolderReport holders = DescribePortHolders(path);
      Held.push_back(Refusal{path, holders.why});
      for (const std::string &line : holders.remedies) {
        if (std::find(Remedies.begin(), Remedies.end(), line) ==
            Remedies.end()) {
          Remedies.push_back(line);
        }
      }
    }
  } else {
    return err;
  }
  return err;
}

void NoteNameOutsideDev(const char *name) {
  if (!Noted(Missing, name)) {
    Missing.push_back(Refusal{name, "not a name below /dev"});
  }
}

void NotePortAnswers(const char *name, dev_t device) {
  for (const Answer &answer : Answered) {
    if (answer.name == name) return;
  }
  Answered.push_back(Answer{name, device});
}

std::string TakePortReasons() {
  std::string text;
  for (const std::string &line : UnlistedLines) text += line;
  for (const Refusal &r : Missing) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  for (const Refusal &r : NoPermission) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  for (const std::string &line : PermissionAdvice) {
    text += kProgram + line + "\n";
  }
  for (const Refusal &r : Held) {
    text += kProgram + Printable(r.path) + ": " + Printable(r.why) + "\n";
  }
  for (const std::string &line : Remedies) {
    text += kProgram + Printable(line) + "\n";
  }
  for (const std::string &line : EmptyList) {
    text += kProgram + Printable(line) + "\n";
  }
  text += AnswersText();
  UnlistedLines.clear();
  Missing.clear();
  NoPermission.clear();
  PermissionAdvice.clear();
  Answered.clear();
  Held.clear();
  Remedies.clear();
  EmptyList.clear();
  return text;
}

void ReportPortReasons() {
  const std::string text = TakePortReasons();
  if (text.empty()) return;
  // The table goes through stdout's buffer (and, in a UTF-8 locale, its
  // converter); it must be out before these lines follow it.
  FlushStandardOutput();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ForgetPortReasonsForTesting() {
  TakePortReasons();
  UnlistedTold.clear();
}
