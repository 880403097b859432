// Which serial ports the machine has, by kernel name: the list behind the
// one registry key the tool reads (registry.cpp serves it as
// HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm). Either every tty of
// sysfs with a device, less the 8250 driver's phantom ports and the system's
// console, in natural order; or, when SMSPROBE_PORTS is set, exactly the
// names it gives, in its order.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/port_name_length.h"

// The ports, each a name below /dev ("ttyUSB0", "pts/3") of at most
// kMaxPortNameLength characters. A machine that lists none is told why that
// may be on standard error (NoteEmptyPortList), once per call.
std::vector<std::string> DiscoverPorts();

// "Natural" order of device names: runs of digits compare as numbers, so
// ttyUSB2 comes before ttyUSB10. Returns <0, 0 or >0 like strcmp.
int CompareNatural(const char *a, const char *b);
