// The machine's serial ports, by kernel name ("ttyUSB0", "pts/3"), as the
// registry façade (registry.cpp) serves them to the tool: the devices sysfs
// lists, less what is no port to probe (the phantom 8250 ports, the
// system's console), in natural order; or exactly the names given in
// SMSPROBE_PORTS. A name it cannot list is told to the user
// (port_reasons.h), never dropped in silence.
#include "platform/linux/port_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/below_dev.h"
#include "platform/linux/bounded_read.h"
#include "platform/linux/port_discovery_testing.h"
#include "platform/linux/port_reasons.h"

namespace {

std::string SysClassTty = "/sys/class/tty";
std::string DevDir = "/dev";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name of the driver bound to a device directory, or "" when none is.
std::string DriverName(const std::string &deviceDir) {
  const std::string link = deviceDir + "/driver";
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  const char *slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

// Whether a tty's device belongs to the 8250 driver. Older kernels bind the
// tty's device to serial8250 itself; newer ones put the serial core's own
// devices in between (a "port" device under a "ctrl" device, on the
// serial-base bus), so the walk climbs through those to the device above.
bool Is8250Device(const std::string &ttyDir) {
  char resolved[PATH_MAX];
  if (realpath((ttyDir + "/device").c_str(), resolved) == nullptr) return false;
  std::string device = resolved;
  for (int level = 0; level < 3; level++) {
    const std::string driver = DriverName(device);
    if (driver == "serial8250") return true;
    if (driver != "port" && driver != "ctrl") return false;
    const size_t slash = device.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    device.erase(slash);
  }
  return false;
}

// The 8250 driver registers a fixed number of ports whether or not the
// hardware exists; a real one opens and reports a known UART type.
bool Is8250PortPresent(const std::string &kernelName) {
  const std::string node = DevDir + "/" + kernelName;
  const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info;
  std::memset(&info, 0, sizeof info);
  const bool present =
      ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return present;
}

bool IsSerialDevice(const std::string &kernelName) {
  const std::string ttyDir = SysClassTty + "/" + kernelName;
  struct stat st;
  // Virtual terminals, pseudo-terminals and the console have no device.
  if (lstat((ttyDir + "/device").c_str(), &st) != 0) return false;
  if (Is8250Device(ttyDir)) return Is8250PortPresent(kernelName);
  return true;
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

std::vector<std::string> SysfsPorts() {
  std::vector<std::string> names;
  DIR *dir = opendir(SysClassTty.c_str());
  if (dir == nullptr) return names;
  const std::vector<std::string> consoles = ConsoleTtys();
  while (const dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // Before any check: the 8250 check opens the port.
    if (std::find(consoles.begin(), consoles.end(), entry->d_name) !=
        consoles.end()) {
      continue;
    }
    if (IsSerialDevice(entry->d_name)) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(),
            [](const std::string &a, const std::string &b) {
              return CompareNatural(a.c_str(), b.c_str()) < 0;
            });
  return names;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// A name too long for the record, as the name of the device it links to
// (udev's serial/by-id/usb-...-if02-port0 is a link to ../../ttyUSB2).
// Returns "" and tells the user when there is no such shorter name.
std::string ShortNameOf(const std::string &name) {
  if (!NameStaysInDev(name.c_str())) {
    NoteUnlistedPort(name, UnlistedWhy::kNotBelowDev);
    return "";
  }
  const std::string path = DevDir + "/" + name;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    NoteUnlistedPort(name, UnlistedWhy::kTooLongMissing);
    return "";
  }
  if (!S_ISLNK(status.st_mode)) {
    NoteUnlistedPort(name, UnlistedWhy::kTooLongNotALink);
    return "";
  }
  // The link is followed to its end, and the end must lie below /dev: a
  // link (or a directory link on its way) may point anywhere.
  char dev[PATH_MAX];
  char target[PATH_MAX];
  if (realpath(DevDir.c_str(), dev) == nullptr ||
      realpath(path.c_str(), target) == nullptr) {
    NoteUnlistedPort(name, UnlistedWhy::kLinkToNothing);
    return "";
  }
  const size_t devLength = std::strlen(dev);
  if (std::strncmp(target, dev, devLength) != 0 || target[devLength] != '/' ||
      target[devLength + 1] == '\0') {
    NoteUnlistedPort(name, UnlistedWhy::kLinkLeavesDev);
    return "";
  }
  std::string shortName = target + devLength + 1;
  if (shortName.size() > kMaxPortNameLength) {
    NoteUnlistedPort(name, UnlistedWhy::kTooLongLinked, shortName);
    return "";
  }
  return shortName;
}

// SMSPROBE_PORTS: comma-separated names below /dev, in the order given,
// each with or without the leading /dev/; blanks around a name are no part
// of it. A value with no name at all is told: its table has no port, and
// nothing else would say why.
std::vector<std::string> ListedPorts(const char *list) {
  std::vector<std::string> names;
  bool anyNamed = false;
  const char *start = list;
  for (;;) {
    const char *end = std::strchr(start, ',');
    const char *stop = end != nullptr ? end : start + std::strlen(start);
    const char *first = start;
    while (first < stop && IsBlank(*first)) first++;
    while (stop > first && IsBlank(stop[-1])) stop--;
    std::string name(first, stop);
    if (!name.empty()) anyNamed = true;
    static const std::string kDevPrefix = "/dev/";
    if (name.size() > kDevPrefix.size() &&
        name.compare(0, kDevPrefix.size(), kDevPrefix) == 0) {
      name.erase(0, kDevPrefix.size());
    }
    if (name.size() > kMaxPortNameLength) name = ShortNameOf(name);
    if (!name.empty()) names.push_back(name);
    if (end == nullptr) break;
    start = end + 1;
  }
  if (!anyNamed) NoteNoPortNamed();
  return names;
}

}  // namespace

void SetRegistryRootsForTesting(const char *sysClassTty, const char *devDir) {
  SysClassTty = sysClassTty != nullptr ? sysClassTty : "/sys/class/tty";
  DevDir = devDir != nullptr ? devDir : "/dev";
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

std::vector<std::string> DiscoverPorts() {
  const char *listed = getenv("SMSPROBE_PORTS");
  if (listed != nullptr) return ListedPorts(listed);
  std::vector<std::string> names = SysfsPorts();
  if (names.empty()) NoteEmptyPortList(SysClassTty);
  return names;
}
