// The machine's serial ports, by kernel name ("ttyUSB0", "pts/3"), as the
// registry façade (registry.cpp) serves them to the tool: the devices sysfs
// lists, less what is no port to probe (the phantom 8250 ports, the
// system's console), in natural order; or exactly the names given in
// SMSPROBE_PORTS. A name it cannot list is told to the user
// (port_report.h), never dropped in silence. Each port listed gets its
// record (port_identity.h) here, from sysfs, its node and udev's links.
#include "platform/linux/port_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/below_dev.h"
#include "platform/linux/bounded_read.h"
#include "platform/linux/lasting_names.h"
#include "platform/linux/port_discovery_testing.h"
#include "platform/linux/port_report.h"
#include "platform/linux/sysfs_attributes.h"

namespace {

constexpr char kRealSysClassTty[] = "/sys/class/tty";
std::string SysClassTty = kRealSysClassTty;

// The records of the last list.
std::vector<PortIdentity> Listed;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The directory above DIR, or "" at the top.
std::string Parent(const std::string &dir) {
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return "";
  return dir.substr(0, slash);
}

// The driver of a tty's device. Older kernels bind the tty's device to its
// driver itself (serial8250); newer ones put the serial core's own devices
// in between (a "port" device under a "ctrl" device, on the serial-base
// bus), so the walk climbs through those to the device above.
std::string BoundDriver(std::string device) {
  for (int level = 0; level < 3 && !device.empty(); level++) {
    std::string driver = DriverName(device);
    if (driver != "port" && driver != "ctrl") return driver;
    device = Parent(device);
  }
  return "";
}

bool HasAttribute(const std::string &dir, const char *name) {
  struct stat status {};
  return stat((dir + "/" + name).c_str(), &status) == 0;
}

// bInterfaceNumber is two hex digits ("02"); -1 for anything else.
int InterfaceNumber(const std::string &text) {
  if (text.empty()) return -1;
  char *end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 16);
  return *end == '\0' && number >= 0 && number < 256 ? int(number) : -1;
}

// The USB interface a tty's device is, or lies under (a usb-serial port is
// a device of its own below its interface; an ACM tty's device is the
// interface), and the USB device above it: FACTS' USB identity, and its
// description, the interface's own string where the device gives one, else
// the device's product string. False for no USB port.
bool ReadUsbFacts(const std::string &deviceDir, PortFacts *facts) {
  std::string interface = deviceDir;
  for (int level = 0; level < 3 && !interface.empty(); level++) {
    if (HasAttribute(interface, "bInterfaceNumber")) {
      UsbIdentity &usb = facts->usbIdentity;
      ReadUsbDeviceFacts(Parent(interface), &usb);
      usb.interfaceNumber =
          InterfaceNumber(SysfsAttribute(interface, "bInterfaceNumber"));
      facts->description = SysfsAttribute(interface, "interface");
      if (facts->description.empty()) facts->description = usb.model;
      return true;
    }
    interface = Parent(interface);
  }
  return false;
}

// "188:2", as sysfs gives a device's number; 0 for anything else.
dev_t DeviceNumber(const std::string &text) {
  unsigned devMajor = 0;
  unsigned devMinor = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u:%u%c", &devMajor, &devMinor, &end) != 2) {
    return 0;
  }
  return makedev(devMajor, devMinor);
}

// The record of NAME, a name out of /dev that is never opened: no more than
// its name and what it is (port_identity.h); LINKED, the name of the node it
// leads to, for kLinkedNameTooLong.
PortIdentity OutOfDevIdentity(const std::string &name, OutOfDev outOfDev,
                              const std::string &linked = "") {
  PortIdentity port{};
  port.facts.name = name;
  port.kernelName = outOfDev == OutOfDev::kLinkedNameTooLong ? linked : name;
  port.node = DevPath(port.kernelName);
  port.outOfDev = outOfDev;
  return port;
}

// The record of the port NAME, below /dev, with the lasting names among
// LASTING that lead to its node.
PortIdentity BuildIdentity(const std::string &name,
                           const std::vector<LastingName> &lasting) {
  // Nothing is looked up for a name out of /dev ("../x"): it is no port.
  if (!NameStaysInDev(name.c_str())) {
    return OutOfDevIdentity(name, OutOfDev::kNotBelowDev);
  }
  PortIdentity port{};
  port.facts.name = name;
  port.facts.devicePath = DevPath(name);
  const Resolved node = ResolveBelowDev(name, OutsideDev::kFollow);
  const bool haveNode = node.end == LinkEnd::kNode;
  port.kernelName = haveNode ? node.name : name;
  port.node = DevPath(port.kernelName);
  // A name with a slash is one with '!' in sysfs.
  std::string sysfsName = port.kernelName;
  std::replace(sysfsName.begin(), sysfsName.end(), '/', '!');
  const std::string ttyDir = SysClassTty + "/" + sysfsName;
  port.device = DeviceNumber(SysfsAttribute(ttyDir, "dev"));
  if (port.device == 0 && haveNode && S_ISCHR(node.status.st_mode)) {
    port.device = node.status.st_rdev;
  }
  char deviceDir[PATH_MAX];
  if (realpath((ttyDir + "/device").c_str(), deviceDir) != nullptr) {
    port.driver = BoundDriver(deviceDir);
    port.facts.usb = ReadUsbFacts(deviceDir, &port.facts);
  }
  port.pseudoTerminal = IsPseudoTerminal(port.device);
  if (port.pseudoTerminal && haveNode && S_ISCHR(node.status.st_mode)) {
    port.ptyInstance = node.status.st_dev;
  }
  for (const LastingName &link : lasting) {
    if (link.node == port.kernelName) {
      port.facts.lastingNames.push_back(link.path);
    }
  }
  return port;
}

// The 8250 driver registers a fixed number of ports whether or not the
// hardware exists; a real one opens and reports a known UART type.
bool Is8250PortPresent(const PortIdentity &port) {
  const int fd =
      open(port.node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info;
  std::memset(&info, 0, sizeof info);
  const bool present =
      ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return present;
}

// The ttys the kernel writes its console to ("tty0 ttyS0" after
// console=tty0 console=ttyS0): an AT written there lands in the console,
// and the rate set for the probe is the console's.
std::vector<std::string> ConsoleTtys() {
  std::vector<std::string> names;
  std::string text;
  ReadRegularFile((SysClassTty + "/console/active").c_str(), 4096,
                  LastLink::kFollow, &text);
  std::istringstream active(text);
  std::string name;
  while (active >> name) names.push_back(name);
  return names;
}

std::vector<PortIdentity> SysfsPorts(const std::vector<LastingName> &lasting) {
  std::vector<PortIdentity> ports;
  DIR *dir = opendir(SysClassTty.c_str());
  if (dir == nullptr) return ports;
  const std::vector<std::string> consoles = ConsoleTtys();
  while (const dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // Before any check: the 8250 check opens the port.
    if (std::find(consoles.begin(), consoles.end(), entry->d_name) !=
        consoles.end()) {
      continue;
    }
    // Virtual terminals, pseudo-terminals and the console have no device.
    struct stat status {};
    const std::string ttyDir = SysClassTty + "/" + entry->d_name;
    if (lstat((ttyDir + "/device").c_str(), &status) != 0) continue;
    PortIdentity port = BuildIdentity(entry->d_name, lasting);
    if (port.driver == "serial8250" && !Is8250PortPresent(port)) continue;
    ports.push_back(std::move(port));
  }
  closedir(dir);
  std::sort(ports.begin(), ports.end(),
            [](const PortIdentity &a, const PortIdentity &b) {
              return CompareNatural(a.facts.name.c_str(),
                                    b.facts.name.c_str()) < 0;
            });
  return ports;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// What a name of SMSPROBE_PORTS that is not listed as itself leads to: the
// name below /dev it is listed by, or why there is none.
struct Found {
  std::string name;    // "" for none
  UnlistedWhy why;     // for none
  std::string linked;  // kTooLongLinked: the name it links to
};

Found NoneFound(UnlistedWhy why, const std::string &linked = "") {
  return Found{"", why, linked};
}

// A name too long for the record, as the name of the device it links to
// (udev's serial/by-id/usb-...-if02-port0 is a link to ../../ttyUSB2).
Found ListedNameOfLongName(const std::string &name) {
  if (!NameStaysInDev(name.c_str())) return NoneFound(UnlistedWhy::kNotBelowDev);
  // The link is followed to its end, and the end must lie below /dev: a
  // link (or a directory link on its way) may point anywhere.
  const Resolved end = ResolveBelowDev(name, OutsideDev::kFollow);
  if (end.links == 0) {
    return NoneFound(end.end == LinkEnd::kMissing
                         ? UnlistedWhy::kTooLongMissing
                         : UnlistedWhy::kTooLongNotALink);
  }
  if (end.end == LinkEnd::kMissing) {
    return NoneFound(UnlistedWhy::kLinkToNothing);
  }
  if (end.end == LinkEnd::kOutside) {
    return NoneFound(UnlistedWhy::kLinkLeavesDev);
  }
  if (end.name.size() > kMaxListedNameLength) {
    return NoneFound(UnlistedWhy::kTooLongLinked, end.name);
  }
  return Found{end.name, UnlistedWhy::kNotBelowDev, ""};
}

// A path out of /dev that is a link to a port (socat's pty,link=/tmp/ttyV0,
// a test rig's links), as the name of the node it leads to, which is
// probed under that name, as a long name below /dev is.
Found ListedNameOfPathOutOfDev(const std::string &path) {
  const Resolved end = ResolvePath(path);
  if (end.links == 0) return NoneFound(UnlistedWhy::kNotBelowDev);
  if (end.end == LinkEnd::kMissing) {
    return NoneFound(UnlistedWhy::kLinkToNothing);
  }
  if (end.end == LinkEnd::kOutside) {
    return NoneFound(UnlistedWhy::kLinkLeavesDev);
  }
  if (end.name.size() > kMaxListedNameLength) {
    return NoneFound(UnlistedWhy::kTooLongLinked, end.name);
  }
  return Found{end.name, UnlistedWhy::kNotBelowDev, ""};
}

// A path out of /dev that leads to no port, for its record.
OutOfDev OutOfDevOf(UnlistedWhy why) {
  switch (why) {
    case UnlistedWhy::kLinkToNothing:
      return OutOfDev::kLinkToNothing;
    case UnlistedWhy::kLinkLeavesDev:
      return OutOfDev::kLinkLeavesDev;
    case UnlistedWhy::kTooLongLinked:
      return OutOfDev::kLinkedNameTooLong;
    case UnlistedWhy::kNotBelowDev:
    case UnlistedWhy::kTooLongMissing:
    case UnlistedWhy::kTooLongNotALink:
      break;
  }
  return OutOfDev::kNotBelowDev;
}

// SMSPROBE_PORTS: comma-separated names below /dev, in the order given,
// each with or without the leading /dev/, or paths anywhere that link to a
// node below /dev; blanks around a name are no part of it, and a run of
// slashes is one slash. Every name gets its record, and so its row, where
// the record can hold it: a path out of /dev that leads to no port is
// listed as given, and its open refuses it with the reason (port_identity.h:
// OutOfDev); a name too long for the record is listed by the device it
// links to, or told on standard error, with why. A value with no name at
// all is told: its table has no port, and nothing else would say why.
std::vector<PortIdentity> NamedPorts(const char *list,
                                     const std::vector<LastingName> &lasting) {
  std::vector<PortIdentity> ports;
  bool anyNamed = false;
  const char *start = list;
  for (;;) {
    const char *end = std::strchr(start, ',');
    const char *stop = end != nullptr ? end : start + std::strlen(start);
    const char *first = start;
    while (first < stop && IsBlank(*first)) first++;
    while (stop > first && IsBlank(stop[-1])) stop--;
    if (stop > first) anyNamed = true;
    const std::string name = PortNameAsGiven(std::string(first, stop));
    const bool fits = name.size() <= kMaxListedNameLength;
    if (name.empty()) {
      // blanks alone between two commas
    } else if (name[0] == '/') {
      const Found found = ListedNameOfPathOutOfDev(name);
      if (!found.name.empty()) {
        ports.push_back(BuildIdentity(found.name, lasting));
      } else if (fits) {
        ports.push_back(
            OutOfDevIdentity(name, OutOfDevOf(found.why), found.linked));
      } else {
        NoteUnlistedPort(name, found.why, found.linked);
      }
    } else if (!fits) {
      const Found found = ListedNameOfLongName(name);
      if (!found.name.empty()) {
        ports.push_back(BuildIdentity(found.name, lasting));
      } else {
        NoteUnlistedPort(name, found.why, found.linked);
      }
    } else {
      ports.push_back(BuildIdentity(name, lasting));
    }
    if (end == nullptr) break;
    start = end + 1;
  }
  if (!anyNamed) NoteNoPortNamed();
  return ports;
}

}  // namespace

void SetSysfsRootForTesting(const char *sysClassTty) {
  SysClassTty = sysClassTty != nullptr ? sysClassTty : kRealSysClassTty;
  Listed.clear();
}
int CompareNatural(const char *a, const char *b) {
  while (*a != '\0' && *b != '\0') {
    if (IsDigit(*a) && IsDigit(*b)) {
      // Compare the numbers' values: without leading zeros, the longer run
      // is the larger number; runs of equal length compare digit by digit.
      while (*a == '0' && IsDigit(a[1])) a++;
      while (*b == '0' && IsDigit(b[1])) b++;
      size_t lengthA = 0;
      size_t lengthB = 0;
      while (IsDigit(a[lengthA])) lengthA++;
      while (IsDigit(b[lengthB])) lengthB++;
      if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
      const int digits = std::strncmp(a, b, lengthA);
      if (digits != 0) return digits;
      a += lengthA;
      b += lengthB;
      continue;
    }
    if (*a != *b) {
      return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b)
                 ? -1
                 : 1;
    }
    a++;
    b++;
  }
  if (*a == *b) return 0;
  return *a == '\0' ? -1 : 1;
}

const std::vector<PortIdentity> &DiscoverPorts() {
  const std::vector<LastingName> lasting = ReadLastingNames();
  const char *named = getenv("SMSPROBE_PORTS");
  if (named != nullptr) {
    Listed = NamedPorts(named, lasting);
  } else {
    Listed = SysfsPorts(lasting);
    if (Listed.empty()) NoteEmptyPortList(SysClassTty);
  }
  NoteListedPorts(Listed);
  return Listed;
}

const std::vector<PortIdentity> &ListedPorts() { return Listed; }

PortIdentity PortToOpen(const char *name) {
  for (const PortIdentity &port : Listed) {
    if (port.facts.name == name) return port;
  }
  return IdentifyPort(name);
}

PortIdentity IdentifyPort(const char *name) {
  return BuildIdentity(name, ReadLastingNames());
}
