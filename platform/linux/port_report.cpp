#include "platform/linux/port_report.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/listed_name_length.h"
#include "platform/linux/node_access.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/usb_modems.h"
#include "platform/posix/console_output.h"

namespace {

constexpr char kProgram[] = "smsprobe: ";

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

// ---------------------------------------------------------------------------
// Every text a reason can print, in the order the report prints them
// (TakePortReport). Each line goes out as "smsprobe: " and the line.
// ---------------------------------------------------------------------------

// 1. A name of SMSPROBE_PORTS that is not listed:
//    "SMSPROBE_PORTS: 'NAME' not listed: REASON".
std::string TooLong() {
  return "longer than the " + std::to_string(kMaxListedNameLength) +
         " characters a port name can have";
}

std::string UnlistedReason(UnlistedWhy why, const std::string &linked) {
  switch (why) {
    case UnlistedWhy::kNotBelowDev:
      return "not a name below /dev";
    case UnlistedWhy::kTooLongMissing:
      return TooLong() + ", and there is no such device";
    case UnlistedWhy::kTooLongNotALink:
      return TooLong() + ", and not a link to a shorter one";
    case UnlistedWhy::kLinkToNothing:
      return "a link to nothing";
    case UnlistedWhy::kLinkLeavesDev:
      return "a link that leads out of /dev";
    case UnlistedWhy::kTooLongLinked:
      return TooLong() + ", and so is the name it links to, " + linked;
  }
  return TooLong();
}

// A name longer than this is told by its start and its length: the
// variable may hold any text, and a by-id name with the path to it is far
// shorter.
constexpr size_t kLongestNameTold = 128;

std::string UnlistedLine(const std::string &name, const std::string &reason) {
  const std::string quoted =
      name.size() <= kLongestNameTold
          ? "'" + Printable(name) + "'"
          : "'" + Printable(name.substr(0, kLongestNameTold)) + "...' (" +
                std::to_string(name.size()) + " characters)";
  return std::string(kProgram) + "SMSPROBE_PORTS: " + quoted +
         " not listed: " + reason + "\n";
}

// 2. A port the tool asked for that is no device: "PATH: no such device",
//    "NAME: not a name below /dev" (or, for a path out of /dev that the
//    variable gives, where it leads); one that is no terminal, or a
//    terminal of the system's own, which is not opened: "PATH: not a
//    terminal, so no serial port; not opened"; one whose device changed
//    between the check and the open; one whose open failed for another
//    reason: "PATH: cannot be opened: " and the system's words for it.
constexpr char kNoSuchDevice[] = "no such device";
constexpr char kNotBelowDev[] = "not a name below /dev";
constexpr char kNotATerminal[] =
    "not a terminal, so no serial port; not opened";

// A name out of /dev, by what it is (port_identity.h).
std::string OutOfDevWords(const PortIdentity &port) {
  switch (port.outOfDev) {
    case OutOfDev::kLinkToNothing:
      return "a link to nothing";
    case OutOfDev::kLinkLeavesDev:
      return "a link that leads out of /dev";
    case OutOfDev::kLinkedNameTooLong:
      return "a link to " + Printable(port.kernelName) +
             ", whose name is longer than the " +
             std::to_string(kMaxListedNameLength) +
             " characters a port name can have";
    case OutOfDev::kNo:
    case OutOfDev::kNotBelowDev:
      break;
  }
  return kNotBelowDev;
}

// The system's own terminals, which are never opened.
const char *SystemTerminalWords(SystemTerminal which) {
  switch (which) {
    case SystemTerminal::kControlling:
      return "the controlling terminal, no serial port; not opened";
    case SystemTerminal::kConsole:
      return "the system console, no serial port; not opened";
    case SystemTerminal::kPtyMultiplexer:
      return "the pseudo-terminal multiplexer, which makes a new "
             "pseudo-terminal at each open, no serial port; not opened";
    case SystemTerminal::kVirtualConsole:
      return "a virtual console, no serial port; not opened";
    case SystemTerminal::kNone:
      break;
  }
  return kNotATerminal;
}
constexpr char kChangedAtOpen[] =
    "another device when opened than when checked; closed again, not probed";

std::string CannotBeOpened(int err) {
  return std::string("cannot be opened: ") + std::strerror(err);
}

// 3. A port refused for lack of permission: "PATH: permission denied" with
//    the device's owner, group and mode where they matter, then, each line
//    once, what would let the user in.
constexpr char kPermissionDenied[] = "permission denied";
constexpr char kSerialGroup[] = "dialout";
constexpr char kJoinDialout[] =
    "serial ports belong to the group dialout; to join it: "
    "sudo usermod -aG dialout $USER, then log in again";

// Whether joining the group GID, named NAME, is advice to give: a group of
// its own name (usermod takes a name), and neither root's, which gives
// much more than a port, nor tty's, whose members may write on every
// user's terminal.
bool JoinableGroup(gid_t gid, const std::string &name) {
  return gid != 0 && name != std::to_string(gid) && name != "root" &&
         name != "tty";
}

// A udev rule's KERNEL match for PORT's kernel name and the words for the
// ports it matches: ttyUSB9 is one of the ttyUSB[0-9]* ports, which udev
// numbers in the order they come; any other name is matched as it is, and
// the ports are the one opened.
void KernelMatch(const PortIdentity &port, std::string *match,
                 std::string *ports) {
  const std::string &name = port.kernelName;
  size_t stem = name.size();
  while (stem > 0 && name[stem - 1] >= '0' && name[stem - 1] <= '9') stem--;
  if (stem > 0 && stem < name.size() && name.find('/') == std::string::npos) {
    *match = name.substr(0, stem) + "[0-9]*";
    *ports = "the " + name.substr(0, stem) + " ports";
  } else {
    *match = name;
    *ports = port.facts.devicePath;
  }
}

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

// Why the open of PORT was refused, beyond "permission denied", and what
// would let the user in:
//  - a device of the group dialout that the group may read and write: the
//    usual case, where joining dialout is all it takes (no detail);
//  - a pseudo-terminal: it belongs to the program that made it, and udev
//    makes no pseudo-terminal; run as its owner or as root;
//  - a device of another group that may read and write it (uucp on older
//    distributions): join that group;
//  - else (root:root 0600, which devtmpfs makes where no udev rule gives
//    the device a group; a group that may not write): no group helps; run
//    as root, or have udev give such ports to dialout.
// All but the first name the device's owner, group and mode.
Advice DescribePermission(const PortIdentity &port, std::string *detail) {
  NodeAccess access;
  if (!ReadNodeAccess(port.facts.devicePath, &access)) {
    return Advice{AdviceKind::kDialout, ""};
  }
  const std::string &group = access.groupName;
  const bool groupMayOpen =
      (access.mode & S_IRGRP) != 0 && (access.mode & S_IWGRP) != 0;
  const bool pty = port.kind == PortKind::kPseudoTerminal;
  if (!pty && group == kSerialGroup && groupMayOpen) {
    return Advice{AdviceKind::kDialout, ""};
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(access.mode));
  *detail = " (owner " + Printable(access.ownerName) + ", group " +
            Printable(group) + ", mode " + mode + ")";
  if (pty) return Advice{AdviceKind::kPseudoTerminal, ""};
  if (groupMayOpen && JoinableGroup(access.group, group)) {
    return Advice{AdviceKind::kJoinGroup, Printable(group)};
  }
  return Advice{AdviceKind::kNoGroup, ""};
}

std::string JoinGroupLine(const std::string &group) {
  return "members of the group " + group +
         " may open its ports; to join it: sudo usermod -aG " + group +
         " $USER, then log in again";
}

// The block for the ports no group would open: PORTS the words for them
// (from KernelMatch), MATCHES their KERNEL patterns, each once, in one udev
// rule.
std::vector<std::string> NoGroupLines(const std::vector<std::string> &ports,
                                      const std::vector<std::string> &matches) {
  std::string words;
  for (const std::string &one : ports)
    words += (words.empty() ? "" : ", ") + one;
  std::string match;
  for (const std::string &one : matches)
    match += (match.empty() ? "" : "|") + one;
  return {
      "joining a group would not open " + words +
          " above: run smsprobe as root (sudo smsprobe), or, where udev "
          "makes the devices, give them to the group dialout with a rule:",
      "  echo 'SUBSYSTEM==\"tty\", KERNEL==\"" + match +
          "\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee -a "
          "/etc/udev/rules.d/99-smsprobe.rules",
      "  then sudo udevadm control --reload, sudo udevadm trigger, and join "
      "dialout: sudo usermod -aG dialout $USER, then log in again",
  };
}

constexpr char kPseudoTerminalAdvice[] =
    "a pseudo-terminal opens to its owner and to root only, and udev makes "
    "none: run smsprobe as the owner named above, or as root (sudo smsprobe)";

// 4. A port that another program holds: "PATH: in use by NAME (pid N)", or
//    the programs known to take modem ports that run here, then, each line
//    once, what to do about each; one that this program holds, listed
//    twice: "PATH: already open in this program: the port is listed twice".
constexpr char kListedTwice[] =
    "already open in this program: the port is listed twice";

// Programs known to take modem ports, and what to do about each.
struct KnownProgram {
  const char *comm;
  const char *remedy;
};

constexpr KnownProgram kKnownPrograms[] = {
    {"ModemManager",
     "ModemManager takes modem ports: sudo systemctl stop ModemManager, or "
     "keep it off this modem for good with a udev rule that sets "
     "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
    {"gpsd", "gpsd takes serial ports: sudo systemctl stop gpsd.socket gpsd"},
};

// The remedy for a program by its command name, or "" for one we do not
// know. A getty counts only on the port its command line names.
std::string RemedyFor(const PortHolder &holder, const PortIdentity &port) {
  for (const KnownProgram &known : kKnownPrograms) {
    if (holder.command == known.comm) return known.remedy;
  }
  if (holder.gettyOnPort) {
    const std::string &name = port.kernelName;
    return holder.command + " (pid " + std::to_string(holder.pid) +
           ") is a serial console login on " + name +
           ": sudo systemctl stop serial-getty@" + name + ".service";
  }
  return "";
}

std::string Named(const PortHolder &holder) {
  const std::string pidText = "pid " + std::to_string(holder.pid);
  return holder.command.empty() ? "another program (" + pidText + ")"
                                : holder.command + " (" + pidText + ")";
}

// A lock file and its process: "locked by FILE for pid N (COMMAND)".
std::string LockedBy(const PortLockFile &lock) {
  std::string text =
      "locked by " + lock.path + " for pid " + std::to_string(lock.process.pid);
  if (!lock.process.command.empty()) text += " (" + lock.process.command + ")";
  return text;
}

// How to tell a stale lock, and its remedy only then.
std::string StaleLockRemedy(const PortLockFile &lock,
                            const PortIdentity &port) {
  const std::string pid = std::to_string(lock.process.pid);
  return "a lock file is stale when its program does not use the port: sudo "
         "fuser -v " +
         port.node +
         " lists the programs that do; only where "
         "pid " +
         pid + " is not among them, remove the lock: sudo rm " + lock.path;
}

constexpr char kOutOfSight[] =
    "the program that holds a port \"in use by another program\" belongs "
    "to another user, out of this user's sight: run as root to see it (sudo "
    "smsprobe, or sudo fuser -v on the port's device)";

void AddRemedy(std::vector<std::string> *remedies, const std::string &line) {
  if (line.empty()) return;
  if (std::find(remedies->begin(), remedies->end(), line) == remedies->end()) {
    remedies->push_back(line);
  }
}

// 5. A port that went away, or stopped answering, in the middle of its
//    dialogue: its row holds what it answered before.
constexpr char kWentAwayWords[] = "went away during its probe";
constexpr char kStoppedAnsweringWords[] =
    "stopped answering during its probe; its row shows what it answered "
    "before";

std::string WentAway(int err) {
  return std::string(kWentAwayWords) + " (" + std::strerror(err) +
         "): unplugged, or it reset itself; its row shows what it answered "
         "before";
}

// 5. A port that could not be opened for want of a descriptor: "PATH: not
//    opened: the limit of open descriptors, N, is reached" (EMFILE), or
//    the system's (ENFILE); then, once, how to raise the limit.
std::string NoDescriptorWhy(int err) {
  if (err == ENFILE) {
    return "not opened: the system's table of open files is full "
           "(fs.file-max)";
  }
  rlimit limit{};
  std::string figure = "its limit";
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    figure = std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
  }
  return "not opened: the limit of open descriptors, " + figure +
         ", is reached";
}
constexpr char kRaiseDescriptorLimit[] =
    "each port held takes a descriptor; raise the limit: ulimit -n in the "
    "shell that starts smsprobe (ulimit -Hn shows how far it may go), or "
    "LimitNOFILE= in the [Service] section of a service's unit";

// 6. A machine that lists no serial port, DIR being where the list was
//    looked for (/sys/class/tty): told once per scan.
std::vector<std::string> EmptyPortListLines(const std::string &dir) {
  static constexpr char kStorageMode[] =
      "  a USB modem still in its storage mode: Debian's usb-modeswitch "
      "switches it (sudo apt install usb-modeswitch)";
  static constexpr char kBrltty[] =
      "  brltty taking CH340/CH341 adapters (some Ubuntu releases): sudo apt "
      "remove brltty";
  static constexpr char kByHand[] =
      "SMSPROBE_PORTS names ports by hand: SMSPROBE_PORTS=ttyUSB2,ttyACM0 "
      "smsprobe";
  return {
      "no serial port found in " + dir +
          " (the 8250 driver's absent ports and the console are left out)",
      "a modem that is plugged in but not listed has most often:",
      "  no driver bound to it: see dmesg and lsusb",
      kStorageMode,
      kBrltty,
      kByHand,
  };
}

// 7. An SMSPROBE_PORTS that names no port: told once per scan.
constexpr char kNoPortNamed[] =
    "SMSPROBE_PORTS is set but names no port; unset it to probe every port";

// 8. A port whose modem answered AT: "NAME answers AT; lasting names:
//    LINK, LINK", its links already printable.
std::string LastingNamesLine(const std::string &name,
                             const std::string &links) {
  return kProgram + Printable(name) + " answers AT; lasting names: " + links +
         "\n";
}

// 9. A USB device that looks like a modem and has no serial port: one line
//    that names it and says why, "USB device VENDOR:PRODUCT (MANUFACTURER
//    PRODUCT, usb NAME) has no serial port: WHY", then what to do, each
//    line indented.
std::string DeviceNamed(const PortlessModem &modem) {
  std::string names = modem.usb.manufacturer;
  if (!modem.usb.model.empty()) {
    names += (names.empty() ? "" : " ") + modem.usb.model;
  }
  if (!names.empty()) names += ", ";
  return "USB device " + modem.usb.vendor + ":" + modem.usb.product + " (" +
         Printable(names) + "usb " + Printable(modem.usb.location) + ")";
}

std::string Joined(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items) {
    text += (text.empty() ? "" : ", ") + Printable(item);
  }
  return text;
}

std::string SwitchDataLine(SwitchData data, const char *source,
                           const std::string &id) {
  switch (data) {
    case SwitchData::kKnows:
      return std::string("  ") + source + " knows " + id;
    case SwitchData::kDoesNotKnow:
      return std::string("  ") + source + " does not know " + id +
             ": usb_modeswitch needs a configuration for it written by hand";
    case SwitchData::kAbsent:
      break;
  }
  return "";
}

std::vector<std::string> PortlessModemLines(const PortlessModem &modem) {
  const std::string id = modem.usb.vendor + ":" + modem.usb.product;
  const std::string head = DeviceNamed(modem) + " has no serial port: ";
  std::vector<std::string> lines;
  switch (modem.mode) {
    case PortlessMode::kStorage: {
      std::string why =
          "it is in its storage mode, every interface mass storage";
      if (!modem.drivers.empty()) why += " (" + Joined(modem.drivers) + ")";
      lines = {
          head + why,
          "  usb_modeswitch switches it to its modem mode: sudo apt install "
          "usb-modeswitch (Debian), opkg install usb-modeswitch (OpenWrt's "
          "usbmode); then plug it in again",
      };
      for (const std::string &line :
           {SwitchDataLine(modem.modeswitchData, "usb-modeswitch-data", id),
            SwitchDataLine(modem.usbModeData, "/etc/usb-mode.json", id)}) {
        if (!line.empty()) lines.push_back(line);
      }
      break;
    }
    case PortlessMode::kNetwork: {
      std::string why = "it is in its network mode, ";
      if (modem.netInterfaces.empty()) {
        why += "taken by " + Joined(modem.drivers);
      } else {
        why += std::string(modem.netInterfaces.size() > 1
                               ? "the network interfaces "
                               : "the network interface ") +
               Joined(modem.netInterfaces) + " (" + Joined(modem.drivers) + ")";
      }
      lines = {
          head + why,
          "  a modem in network mode has no AT port until its mode is "
          "switched: on its web page, or with usb_modeswitch's configuration "
          "for it",
      };
      break;
    }
    case PortlessMode::kNoDriver: {
      std::string numbers;
      for (int number : modem.idleInterfaces) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
      }
      const std::string newId = "echo " + modem.usb.vendor + " " +
                                modem.usb.product +
                                " | sudo tee "
                                "/sys/bus/usb-serial/drivers/option1/new_id";
      lines = {
          head + "no driver took its vendor-specific interface" +
              (modem.idleInterfaces.size() > 1 ? "s " : " ") + numbers,
          "  to let the option driver take it: " +
              (modem.optionLoaded ? newId
                                  : "sudo modprobe option, then " + newId),
          "  on OpenWrt, the option driver is in the packages "
          "kmod-usb-serial-option and kmod-usb-serial-wwan",
      };
      break;
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------
// The notes, kept until the next report.
// ---------------------------------------------------------------------------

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
  // dialogue. Ports probed at once answer in any order; they are told in
  // this one.
  std::vector<std::string> openOrder;
  // The lines of the USB modems without a port, as the scan found them.
  std::vector<std::string> portlessLines;
};

// Never destroyed: the exit routine (program_life.h) tells what is left
// after static destructors may have run.
Notes &Noted = *new Notes;
// Name and reason of the unlisted names told, once per run.
std::set<std::string> &UnlistedTold = *new std::set<std::string>;

// The notes are taken by the ports' threads when every port is probed at
// once (a refused reopen, an answer) and told by the program's own thread:
// one lock for them and UnlistedTold, held by every function below that
// reads or writes them. Never destroyed, as the notes.
std::mutex &NotesLock = *new std::mutex;
using NotesGuard = std::lock_guard<std::mutex>;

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

bool HasPath(const std::vector<Refusal> &refusals, const std::string &path) {
  for (const Refusal &r : refusals) {
    if (r.path == path) return true;
  }
  return false;
}

void AddOnce(std::vector<std::string> *lines, const std::string &line) {
  if (std::find(lines->begin(), lines->end(), line) == lines->end()) {
    lines->push_back(line);
  }
}

// ADVICE goes to the notes unless its kind (and group) is there already.
void AddAdvice(const Advice &advice) {
  for (const Advice &noted : Noted.permissionAdvice) {
    if (noted.kind == advice.kind && noted.group == advice.group) return;
  }
  Noted.permissionAdvice.push_back(advice);
}

std::vector<std::string> AdviceLines(const Notes &notes) {
  std::vector<std::string> lines;
  for (const Advice &advice : notes.permissionAdvice) {
    switch (advice.kind) {
      case AdviceKind::kDialout:
        lines.push_back(kJoinDialout);
        break;
      case AdviceKind::kJoinGroup:
        lines.push_back(JoinGroupLine(advice.group));
        break;
      case AdviceKind::kNoGroup:
        for (const std::string &line :
             NoGroupLines(notes.noGroupPorts, notes.noGroupMatches)) {
          lines.push_back(line);
        }
        break;
      case AdviceKind::kPseudoTerminal:
        lines.push_back(kPseudoTerminalAdvice);
        break;
    }
  }
  return lines;
}

// Each answering port's line: its name and every link that leads to its
// node; nothing for a port without one.
std::string AnswersText(std::vector<Answer> answered,
                        const std::vector<std::string> &openOrder) {
  auto place = [&openOrder](const std::string &name) {
    return std::find(openOrder.begin(), openOrder.end(), name) -
           openOrder.begin();
  };
  std::stable_sort(answered.begin(), answered.end(),
                   [&place](const Answer &a, const Answer &b) {
                     return place(a.name) < place(b.name);
                   });
  std::string text;
  for (const Answer &answer : answered) {
    std::string links;
    for (const std::string &link : answer.lastingNames) {
      if (!links.empty()) links += ", ";
      links += Printable(link);
    }
    if (links.empty()) continue;
    text += LastingNamesLine(answer.name, links);
  }
  return text;
}

}  // namespace

PortHolderReport DescribePortHolders(const PortIdentity &port) {
  PortHolderReport report;
  const PortHolders found = FindPortHolders(port);
  if (found.listedTwice) {
    report.why = kListedTwice;
    report.listedTwice = true;
    return report;
  }
  std::string named;
  for (const PortHolder &holder : found.holders) {
    named += (named.empty() ? "" : ", ") + Named(holder);
    AddRemedy(&report.remedies, RemedyFor(holder, port));
  }
  std::string locked;
  for (const PortLockFile &lock : found.lockFiles) {
    locked += (locked.empty() ? "" : ", ") + LockedBy(lock);
    AddRemedy(&report.remedies, RemedyFor(lock.process, port));
    AddRemedy(&report.remedies, StaleLockRemedy(lock, port));
  }
  if (!named.empty() || !locked.empty()) {
    report.why = named.empty()    ? locked
                 : locked.empty() ? "in use by " + named
                                  : "in use by " + named + "; " + locked;
    return report;
  }
  report.why = "in use by another program";
  // Where no holder can be seen: the running programs known to take modem
  // ports (any process's comm and cmdline are open to every user).
  std::string running;
  for (const PortHolder &process : RunningProcesses(port)) {
    const std::string remedy = RemedyFor(process, port);
    if (remedy.empty()) continue;
    running += (running.empty() ? "" : ", ") + Named(process);
    AddRemedy(&report.remedies, remedy);
  }
  if (!running.empty()) {
    report.why += "; running here and known to take modem ports: " + running;
  }
  if (found.outOfSight) AddRemedy(&report.remedies, kOutOfSight);
  return report;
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
      std::string detail;
      const Advice advice = DescribePermission(port, &detail);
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
          Refusal{path, NoDescriptorWhy(err), PortReason::kDescriptorLimit});
    }
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    if (!HasPath(Noted.held, path)) {
      const PortHolderReport holders = DescribePortHolders(port);
      Noted.held.push_back(Refusal{
          path, holders.why,
          holders.listedTwice ? PortReason::kListedTwice : PortReason::kHeld});
      for (const std::string &line : holders.remedies) {
        AddRemedy(&Noted.remedies, line);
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
  Noted.missing.push_back(Refusal{path, SystemTerminalWords(which),
                                  PortReason::kSystemTerminal});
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

// The order the reasons print in: the texts above are in the same order.
std::string TakePortReport() {
  // The notes taken, and cleared, in one statement.
  Notes notes;
  {
    const NotesGuard guard(NotesLock);
    notes = std::exchange(Noted, Notes{});
  }
  std::string text;
  for (const std::string &line : notes.unlistedLines) text += line;
  for (const Refusal &r : notes.missing) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  for (const Refusal &r : notes.noPermission) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  // Advice goes with the refusals it is for: none when every one of them
  // was told in a JSON record instead.
  if (!notes.noPermission.empty()) {
    for (const std::string &line : AdviceLines(notes)) {
      text += kProgram + line + "\n";
    }
  }
  bool anyHeld = false;
  for (const Refusal &r : notes.held) {
    if (r.taken) continue;
    anyHeld = true;
    text += kProgram + Printable(r.path) + ": " + Printable(r.why) + "\n";
  }
  if (anyHeld) {
    for (const std::string &line : notes.remedies) {
      text += kProgram + Printable(line) + "\n";
    }
  }
  for (const Refusal &r : notes.noDescriptor) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  if (!notes.noDescriptor.empty()) {
    text += std::string(kProgram) + kRaiseDescriptorLimit + "\n";
  }
  for (const std::string &line : notes.emptyList) {
    text += kProgram + Printable(line) + "\n";
  }
  // Ports probed at once are lost in any order: told in the list's.
  std::vector<Refusal> lost = notes.lost;
  std::stable_sort(lost.begin(), lost.end(),
                   [&notes](const Refusal &a, const Refusal &b) {
                     const auto &order = notes.openOrder;
                     return std::find(order.begin(), order.end(), a.name) <
                            std::find(order.begin(), order.end(), b.name);
                   });
  for (const Refusal &r : lost) {
    text += kProgram + Printable(r.path) + ": " + r.why + "\n";
  }
  if (notes.noPortNamed) text += std::string(kProgram) + kNoPortNamed + "\n";
  text += AnswersText(notes.answered, notes.openOrder);
  for (const std::string &line : notes.portlessLines) {
    text += kProgram + line + "\n";
  }
  return text;
}

PortNote TakePortNote(const PortIdentity &port) {
  const NotesGuard guard(NotesLock);
  for (auto a = Noted.answered.begin(); a != Noted.answered.end(); ++a) {
    if (a->name == port.facts.name) {
      Noted.answered.erase(a);
      break;
    }
  }
  PortNote note{PortReason::kNone, ""};
  TakeRefusal(&Noted.missing, port.facts.devicePath, &note) ||
      TakeRefusal(&Noted.missing, port.facts.name, &note) ||
      TakeRefusal(&Noted.noPermission, port.facts.devicePath, &note) ||
      TakeRefusal(&Noted.held, port.facts.devicePath, &note) ||
      TakeRefusal(&Noted.noDescriptor, port.facts.devicePath, &note) ||
      TakeRefusal(&Noted.lost, port.facts.devicePath, &note) ||
      TakeListedTwice(&Noted.held, port.facts.devicePath, &note);
  return note;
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
