// Which serial ports the machine has, and what each one is: the list behind
// the one registry key the tool reads (registry.cpp serves it as
// HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm), one record per port
// (port_identity.h). Either every tty of sysfs with a device, less the 8250
// driver's phantom ports and the system's console, in natural order; or,
// when SMSPROBE_PORTS is set, exactly the names it gives, in its order.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/listed_name_length.h"
#include "platform/linux/port_identity.h"

// Takes the list afresh: the ports, each named below /dev ("ttyUSB0",
// "pts/3") in at most kMaxListedNameLength characters (or, from
// SMSPROBE_PORTS, a name out of /dev, as given, that is never opened: its
// record says so, OutOfDev in port_identity.h), each with its record
// built now. They replace the last list's records. A machine that lists
// none is told why that may be on standard error (NoteEmptyPortList), once
// per call.
const std::vector<PortIdentity> &DiscoverPorts();

// The records of the last list, in its order (empty before the first).
const std::vector<PortIdentity> &ListedPorts();

// The record of the port NAME for its open: the last list's, where it
// lists NAME; else one built now as the list builds them (a name the tool
// was not given by the list: the tests').
PortIdentity PortToOpen(const char *name);

// The record of the port NAME built now, as the list builds it: for a port
// whose device is no longer the one the list found (it went and came back).
PortIdentity IdentifyPort(const char *name);

// "Natural" order of device names: runs of digits compare as numbers, so
// ttyUSB2 comes before ttyUSB10. Returns <0, 0 or >0 like strcmp.
int CompareNatural(const char *a, const char *b);
