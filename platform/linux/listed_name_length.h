// How long a name the Linux side lists as it is given: 15 characters, room
// for the names the kernel gives serial ports (ttyUSB0, ttyACM12, pts/1023),
// which keeps a row's name near its 13-byte cell. A longer name of
// SMSPROBE_PORTS that links to a device is listed by that device's name
// (port_discovery.cpp, ListedNameOfLongName); one that does not is not
// listed, and the reasons say why in these terms (reason_texts.cpp).
#pragma once

#include <cstddef>

#include "platform/port_name_length.h"

constexpr size_t kMaxListedNameLength = 15;
static_assert(kMaxListedNameLength <= kMaxPortNameLength,
              "every name the Linux side lists fits the tool's record");
