// A port's device name and how long its name can be. The tool's record of
// a port holds its device name (PortRecord::portName, ports/port_list.h):
// the prefix \\.\ (kDevicePrefix, the one place it is written: the list
// puts it before each name, and every side takes it off again), the name
// the registry gives, and a terminator; EnumCommPorts skips a longer name
// rather than cut it.
//
// 63 characters: any side's names, macOS's among them, whose serial ports
// are nodes of /dev named by their driver and the device's serial number
// (cu.usbserial-A50285BI, 21 characters; devfs keeps a node's name to 31
// bytes), with room for a folder below /dev as long again. The table shows
// a name whole at any length: its cell is 13 bytes, and a name that fills
// it is followed by one space (console/table.cpp). The Linux side lists
// shorter names still (kMaxListedNameLength,
// platform/linux/listed_name_length.h), and its reasons say so in those
// terms.
#pragma once

#include <cstddef>

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;
constexpr size_t kMaxPortNameLength = 63;
constexpr size_t kDeviceNameBytes = kDevicePrefixLength + kMaxPortNameLength + 1;
