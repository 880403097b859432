// Whether the kernel counts a character device as a terminal. The open of a
// port (serial_port.cpp) asks it before it opens a node that it was told to
// open, since opening and writing some devices has effects: a hardware
// watchdog starts its countdown at the open and reboots the machine when it
// is closed without its magic byte, /dev/kmsg takes a write into the
// kernel's log, a SCSI generic node takes commands. Only a terminal is a
// serial port.
//
// The device number's entry in sysfs, /sys/dev/char/MAJOR:MINOR, names the
// subsystem the device belongs to: "tty" for a terminal. The slaves of the
// pseudo-terminals have no such entry (devpts makes them without one); for
// a number without an entry, the kernel's list of its terminal drivers,
// /proc/tty/drivers, says whether it is a pseudo-terminal's slave (where
// that list cannot be read, as with no descriptor left, the majors the
// kernel keeps for them do).
// Both are read without waiting on anything (bounded_read.h).
//
// A number that has neither (a node left behind by a device unplugged, or
// made by hand for no device) is no device at all, which the open tells as
// such, not as a device of another kind.
#pragma once

#include <sys/types.h>

enum class KernelDevice {
  kTerminal,  // a terminal: a serial port, a pty's slave, /dev/tty
  kOther,     // a device of another kind: /dev/null, a watchdog
  kAbsent,    // no device of that number
};

KernelDevice KernelDeviceKind(dev_t device);

// The terminals of the system itself, which are no serial port and are
// never opened as one, known by their numbers, which the kernel fixes for
// them: an open of the pty multiplexer makes a new pseudo-terminal, and an
// AT written to the others lands on the system's console, on the user's
// own terminal (the controlling terminal is whichever terminal the process
// has) or on a virtual console's screen.
enum class SystemTerminal {
  kNone,             // no terminal of the system's own
  kControlling,      // 5:0, /dev/tty
  kConsole,          // 5:1, /dev/console
  kPtyMultiplexer,   // 5:2, /dev/ptmx and devpts's own /dev/pts/ptmx
  kVirtualConsole,   // 4:0 to 4:63, /dev/tty0 (the one shown) to /dev/tty63
};

SystemTerminal SystemTerminalOf(dev_t device);
