// TakePortFacts (platform/beyond_win32.h) in the .exe: the port's record
// (platform/port_facts.h) holds what this side knows of it. Today that is
// its name and the device it is opened by (\\.\COM5); whether its open and
// its settings worked is in the tool's own record, and no reason of the
// system's, holders, lasting names, description or USB identity is given.
#include <cstring>

#include "platform/beyond_win32.h"
#include "platform/port_name_length.h"

namespace {

// What the last call handed out, kept until the next one.
PortFacts Last;

}  // namespace

const PortFacts &TakePortFacts(const char *deviceName) {
  Last = PortFacts{};
  Last.devicePath = deviceName;
  // The list gives every port as \\.\NAME.
  if (std::strlen(deviceName) > kDevicePrefixLength) {
    Last.name = deviceName + kDevicePrefixLength;
  }
  return Last;
}
