// What stands behind the one registry key the tool reads,
// HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm: the machine's serial
// devices as sysfs lists them, or the names given in SMSPROBE_PORTS.
#pragma once

#include <cstddef>

// The longest kernel name a port's record holds: its portName has 20 bytes,
// the prefix \\.\ and the terminator included.
constexpr size_t kMaxPortNameLength = 15;

// Points the scan at another sysfs class directory (normally /sys/class/tty)
// and /dev directory, so that tests can run it on a fake tree. A null
// argument puts back the real one.
void SetRegistryRootsForTesting(const char *sysClassTty, const char *devDir);

// "Natural" order of device names: runs of digits compare as numbers, so
// ttyUSB2 comes before ttyUSB10. Returns <0, 0 or >0 like strcmp.
int CompareNatural(const char *a, const char *b);
