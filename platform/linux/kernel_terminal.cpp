#include "platform/linux/kernel_terminal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/linux/bounded_read.h"
#include "platform/linux/kernel_terminal_testing.h"
#include "platform/linux/port_identity.h"

namespace {

constexpr char kRealSysDevChar[] = "/sys/dev/char";
constexpr char kRealDrivers[] = "/proc/tty/drivers";
std::string SysDevChar = kRealSysDevChar;
std::string Drivers = kRealDrivers;

// What the entry of DEVICE says of it.
enum class Entry { kTerminal, kOther, kNone };

Entry SysfsEntry(dev_t device) {
  const std::string entry = SysDevChar + "/" + std::to_string(major(device)) +
                            ":" + std::to_string(minor(device));
  struct stat status {};
  if (lstat(entry.c_str(), &status) != 0) return Entry::kNone;
  char target[4096];
  const ssize_t n =
      readlink((entry + "/subsystem").c_str(), target, sizeof target - 1);
  if (n <= 0) return Entry::kOther;
  target[n] = '\0';
  const char *slash = std::strrchr(target, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : target, "tty") == 0
             ? Entry::kTerminal
             : Entry::kOther;
}

// The kernel's list of terminal drivers is a line per driver: a few dozen.
constexpr size_t kMostDriverBytes = 65536;

// Whether /proc/tty/drivers lists DEVICE among a pseudo-terminal driver's
// slaves: "pty_slave  /dev/pts  136 0-1048575 pty:slave".
bool ListedAsPtySlave(dev_t device) {
  std::string text;
  if (!ReadRegularFile(Drivers.c_str(), kMostDriverBytes, LastLink::kFollow,
                       &text)) {
    // Unreadable (no descriptor left, say): the majors the kernel keeps
    // for the slaves of its pseudo-terminals.
    return IsPseudoTerminal(device);
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, node, type, range;
    unsigned devMajor = 0;
    if (!(fields >> name >> node >> devMajor >> range >> type)) continue;
    if (type != "pty:slave" || devMajor != major(device)) continue;
    unsigned first = 0, last = 0;
    const size_t dash = range.find('-');
    first = unsigned(std::strtoul(range.c_str(), nullptr, 10));
    last = dash == std::string::npos
               ? first
               : unsigned(std::strtoul(range.c_str() + dash + 1, nullptr, 10));
    if (minor(device) >= first && minor(device) <= last) return true;
  }
  return false;
}

}  // namespace

KernelDevice KernelDeviceKind(dev_t device) {
  switch (SysfsEntry(device)) {
    case Entry::kTerminal:
      return KernelDevice::kTerminal;
    case Entry::kOther:
      return KernelDevice::kOther;
    case Entry::kNone:
      break;
  }
  return ListedAsPtySlave(device) ? KernelDevice::kTerminal
                                  : KernelDevice::kAbsent;
}

SystemTerminal SystemTerminalOf(dev_t device) {
  // TTYAUX_MAJOR, and TTY_MAJOR's minors below MAX_NR_CONSOLES' 64; from
  // 4:64 on, TTY_MAJOR's minors are the UARTs, ttyS0 and on.
  constexpr unsigned kAuxiliaryMajor = 5;
  constexpr unsigned kConsolesMajor = 4;
  constexpr unsigned kVirtualConsoles = 64;
  if (major(device) == kConsolesMajor && minor(device) < kVirtualConsoles) {
    return SystemTerminal::kVirtualConsole;
  }
  if (major(device) != kAuxiliaryMajor) return SystemTerminal::kNone;
  switch (minor(device)) {
    case 0:
      return SystemTerminal::kControlling;
    case 1:
      return SystemTerminal::kConsole;
    case 2:
      return SystemTerminal::kPtyMultiplexer;
    default:
      break;
  }
  return SystemTerminal::kNone;
}

void SetKernelTerminalRootsForTesting(const char *sysDevChar,
                                      const char *drivers) {
  SysDevChar = sysDevChar != nullptr ? sysDevChar : kRealSysDevChar;
  Drivers = drivers != nullptr ? drivers : kRealDrivers;
}
