// How long a port's name can be. The tool's record of a port holds its
// device name (PortRecord::portName, ports/port_list.h): the prefix \\.\,
// the name the registry gives, and a terminator. The registry's list on
// Linux (platform/linux/port_discovery.cpp) gives no longer name, and the
// reasons say so in these terms.
#pragma once

#include <cstddef>

constexpr size_t kDevicePrefixLength = 4;  // the four bytes \\.\ .
constexpr size_t kMaxPortNameLength = 15;
constexpr size_t kDeviceNameBytes = kDevicePrefixLength + kMaxPortNameLength + 1;
