// A port's device name as the tool's list gives it: the device prefix
// (kDevicePrefix, platform/port_name_length.h) and the port's name. What the
// tests expect in a row, a call to the platform or a record, so that no test
// writes the prefix out itself (tests/fixed_figures_test.cpp holds the one
// copy that checks it).
#pragma once

#include <string>

#include "platform/port_name_length.h"

inline std::string Device(const std::string &name) {
  return kDevicePrefix + name;
}
