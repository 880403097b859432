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
#include "platform/linux/port_holders.h"

namespace {

constexpr char kProgram[] = "smsprobe: ";
constexpr char kSerialGroup[] = "dialout";

struct Refusal {
  std::string path;
  std::string why;  // already printable
};

// Never destroyed: the exit routine (program_life.h) tells what is left
// after static destructors may have run.
std::vector<std::string> &UnlistedLines = *new std::vector<std::string>;
// Name and reason, once per run.
std::set<std::string> &UnlistedTold = *new std::set<std::string>;
std::vector<Refusal> &NoPermission = *new std::vector<Refusal>;
std::vector<Refusal> &Held = *new std::vector<Refusal>;
// For the holders, each line once.
std::vector<std::string> &Remedies = *new std::vector<std::string>;
// The lines of a scan that found no port.
std::vector<std::string> &EmptyList = *new std::vector<std::string>;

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

// Serial devices belong to the group dialout, and joining it is all a user
// needs. A device of another group says who may open it instead.
std::string PermissionDetail(const char *path) {
  struct stat status {};
  if (stat(path, &status) != 0) return "";
  const std::string groupName = GroupName(status.st_gid);
  if (groupName == kSerialGroup) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o",
                static_cast<unsigned>(status.st_mode & 07777));
  return " (owner " + Printable(UserName(status.st_uid)) + ", group " +
         Printable(groupName) + ", mode " + mode + ")";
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
  if (err == EACCES || err == EPERM) {
    if (!Noted(NoPermission, path)) {
      NoPermission.push_back(
          Refusal{path, "permission denied" + PermissionDetail(path)});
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

std::string TakePortReasons() {
  std::string text;
  for (const std::string &line : UnlistedLines) text += line;
  for (const Refusal &r : NoPermission) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  if (!NoPermission.empty()) {
    text += kProgram;
    text +=
        "serial ports belong to the group dialout; to join it: "
        "sudo usermod -aG dialout $USER, then log in again\n";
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
  UnlistedLines.clear();
  NoPermission.clear();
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
