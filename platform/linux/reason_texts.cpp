#include "platform/linux/reason_texts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/device_ports.h"
#include "platform/linux/listed_name_length.h"

namespace {

constexpr char kProgram[] = "smsprobe: ";

}  // namespace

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
// (ReportText, at the end). Each line goes out as "smsprobe: " and the line.
// ---------------------------------------------------------------------------

// 1. A name of SMSPROBE_PORTS that is not listed:
//    "SMSPROBE_PORTS: 'NAME' not listed: REASON".
namespace {

std::string TooLong() {
  return "longer than the " + std::to_string(kMaxListedNameLength) +
         " characters a port name can have";
}

}  // namespace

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

namespace {

// A name longer than this is told by its start and its length: the
// variable may hold any text, and a by-id name with the path to it is far
// shorter.
constexpr size_t kLongestNameTold = 128;

}  // namespace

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
const char kNoSuchDevice[] = "no such device";

namespace {

constexpr char kNotBelowDev[] = "not a name below /dev";

}  // namespace

const char kNotATerminal[] = "not a terminal, so no serial port; not opened";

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

const char kChangedAtOpen[] =
    "another device when opened than when checked; closed again, not probed";

std::string CannotBeOpened(int err) {
  return std::string("cannot be opened: ") + std::strerror(err);
}

// 3. A port refused for lack of permission: "PATH: permission denied" with
//    the device's owner, group and mode where they matter, then, each line
//    once, what would let the user in.
const char kPermissionDenied[] = "permission denied";

namespace {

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

}  // namespace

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
Advice DescribePermission(const PortIdentity &port, const NodeAccess *access,
                          std::string *detail) {
  if (access == nullptr) return Advice{AdviceKind::kDialout, ""};
  const std::string &group = access->groupName;
  const bool groupMayOpen =
      (access->mode & S_IRGRP) != 0 && (access->mode & S_IWGRP) != 0;
  const bool pty = port.pseudoTerminal;
  if (!pty && group == kSerialGroup && groupMayOpen) {
    return Advice{AdviceKind::kDialout, ""};
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(access->mode));
  *detail = " (owner " + Printable(access->ownerName) + ", group " +
            Printable(group) + ", mode " + mode + ")";
  if (pty) return Advice{AdviceKind::kPseudoTerminal, ""};
  if (groupMayOpen && JoinableGroup(access->group, group)) {
    return Advice{AdviceKind::kJoinGroup, Printable(group)};
  }
  return Advice{AdviceKind::kNoGroup, ""};
}

namespace {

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
  if (!line.empty()) AddOnce(remedies, line);
}

}  // namespace

PortHolderReport HolderWords(const PortIdentity &port, const PortHolders &found,
                             const std::vector<PortHolder> &running) {
  PortHolderReport report;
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
  std::string known;
  for (const PortHolder &process : running) {
    const std::string remedy = RemedyFor(process, port);
    if (remedy.empty()) continue;
    known += (known.empty() ? "" : ", ") + Named(process);
    AddRemedy(&report.remedies, remedy);
  }
  if (!known.empty()) {
    report.why += "; running here and known to take modem ports: " + known;
  }
  if (found.outOfSight) AddRemedy(&report.remedies, kOutOfSight);
  return report;
}

// 5. A port that went away, or stopped answering, in the middle of its
//    dialogue: its row holds what it answered before.
namespace {

constexpr char kWentAwayWords[] = "went away during its probe";

}  // namespace

const char kStoppedAnsweringWords[] =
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
std::string NoDescriptorWhy(int err, std::optional<unsigned long long> limit) {
  if (err == ENFILE) {
    return "not opened: the system's table of open files is full "
           "(fs.file-max)";
  }
  const std::string figure =
      limit.has_value() ? std::to_string(*limit) : "its limit";
  return "not opened: the limit of open descriptors, " + figure +
         ", is reached";
}

namespace {

constexpr char kRaiseDescriptorLimit[] =
    "each port held takes a descriptor; raise the limit: ulimit -n in the "
    "shell that starts smsprobe (ulimit -Hn shows how far it may go), or "
    "LimitNOFILE= in the [Service] section of a service's unit";

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

// Which port of a USB device is which, for each device with two or more of
// the ports listed: the words are platform/device_ports.h's, shared with
// the other sides. None where a record went into a document.
std::string DevicePortsText(const Notes &notes) {
  if (notes.documented) return "";
  std::vector<ScannedPort> scanned;
  for (const PortFacts &port : notes.listed) {
    bool answered = false;
    for (const Answer &answer : notes.answered) {
      answered = answered || answer.name == port.name;
    }
    scanned.push_back(ScannedPort{&port, answered});
  }
  std::string text;
  for (const std::string &line : DevicePortLines(scanned)) {
    text += kProgram + Printable(line) + "\n";
  }
  return text;
}

}  // namespace

// The order the reasons print in: the texts above are in the same order.
std::string ReportText(const Notes &notes) {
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
  // Ports probed in parallel are lost in any order: told in the list's.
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
  text += DevicePortsText(notes);
  for (const std::string &line : notes.portlessLines) {
    text += kProgram + line + "\n";
  }
  return text;
}
