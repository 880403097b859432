#include "platform/linux/port_reasons.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "platform/linux/account_names.h"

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

// The command name of a process, as /proc shows it, or "".
std::string CommandName(long pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/comm";
  std::FILE *comm = std::fopen(file.c_str(), "r");
  if (comm == nullptr) return "";
  char name[64] = {};
  const bool read = std::fgets(name, sizeof name, comm) != nullptr;
  std::fclose(comm);
  if (!read) return "";
  name[std::strcspn(name, "\n")] = '\0';
  return name;
}

// The processes that hold a lock on the device node at PATH, by the
// kernel's table of locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:6 0 EOF",
// the file named by its file system's device (major and minor in hex) and
// its inode. Locks still waited for ("1: -> FLOCK ...") hold nothing.
std::vector<long> LockHoldersOnce(const struct stat &status) {
  std::vector<long> pids;
  std::FILE *locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return pids;
  char line[512];
  while (std::fgets(line, sizeof line, locks) != nullptr) {
    std::istringstream fields(line);
    std::string number, type, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> type) || type == "->") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &devMajor, &devMinor,
                    &inode) != 3) {
      continue;
    }
    // A pid of 0 or -1: a lock of a process out of sight (another pid
    // namespace) or of no single process (an open file description's lock).
    if (pid <= 0 || devMajor != major(status.st_dev) ||
        devMinor != minor(status.st_dev) || inode != status.st_ino) {
      continue;
    }
    bool seen = false;
    for (long p : pids) seen = seen || p == pid;
    if (!seen) pids.push_back(pid);
  }
  std::fclose(locks);
  return pids;
}

// The kernel builds each read of /proc/locks afresh from its locks of the
// moment: while other programs take and drop locks, a table read in pieces
// can skip a line. A refusal by a lock means a holder, so a table without
// one is read again, twice at most.
std::vector<long> LockHolders(const char *path) {
  struct stat status {};
  if (stat(path, &status) != 0) return {};
  std::vector<long> pids;
  for (int attempt = 0; attempt < 3 && pids.empty(); attempt++) {
    pids = LockHoldersOnce(status);
  }
  return pids;
}

// What holds the port at PATH: the processes with a lock on it, named where
// /proc shows them. Our own lock means the list named the port twice.
std::string HolderText(const char *path) {
  const std::vector<long> pids = LockHolders(path);
  std::string detail;
  for (long pid : pids) {
    if (pid == static_cast<long>(getpid())) {
      return "already open in this program: the port is listed twice";
    }
    detail += detail.empty() ? " (" : "; ";
    detail += "pid " + std::to_string(pid);
    const std::string name = CommandName(pid);
    if (!name.empty()) detail += ", " + Printable(name);
  }
  if (!detail.empty()) detail += ")";
  return "in use by another program" + detail;
}

}  // namespace

void NoteUnlistedPort(const std::string &name, const std::string &reason) {
  if (!UnlistedTold.insert(name + '\n' + reason).second) return;
  UnlistedLines.push_back(std::string(kProgram) + "SMSPROBE_PORTS: '" +
                          Printable(name) + "' not listed: " + reason + "\n");
}

int NoteRefusedOpen(const char *path, int err) {
  // A port is tried at both rates in a scan: one line for it is enough.
  if (err == EACCES || err == EPERM) {
    if (!Noted(NoPermission, path)) {
      NoPermission.push_back(
          Refusal{path, "permission denied" + PermissionDetail(path)});
    }
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    if (!Noted(Held, path)) Held.push_back(Refusal{path, HolderText(path)});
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
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  UnlistedLines.clear();
  NoPermission.clear();
  Held.clear();
  return text;
}

void ReportPortReasons() {
  const std::string text = TakePortReasons();
  if (text.empty()) return;
  // The table goes through stdout's buffer (and, in a UTF-8 locale, its
  // converter); it must be out before these lines follow it.
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ForgetPortReasonsForTesting() {
  TakePortReasons();
  UnlistedTold.clear();
}
