// TakePortFacts (platform/beyond_win32.h) on Linux: the seam's part of one
// port's record (port_identity.h), as port discovery built it for the scan,
// with what the scan learnt of it: the refusal noted at its open
// (port_report.h), taken here so that standard error does not tell it too,
// and who holds it (port_holders.h). Nothing of the port is worked out
// here: it is all in its record.
#include <cstring>
#include <string>

#include "platform/beyond_win32.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_identity.h"
#include "platform/linux/port_report.h"
#include "platform/port_name_length.h"

namespace {

// What the last call handed out, kept until the next one. Never destroyed:
// no destructor may race the exit routine (program_life.h).
PortFacts &Last = *new PortFacts;

}  // namespace

const PortFacts &TakePortFacts(const char *deviceName) {
  // Device names are \\.\NAME, NAME the port's name below /dev.
  const size_t prefixLength = kDevicePrefixLength;
  const char *name = std::strncmp(deviceName, kDevicePrefix, prefixLength) == 0
                         ? deviceName + prefixLength
                         : deviceName;
  const PortIdentity port = PortToOpen(name);
  Last = port.facts;

  const PortNote note = TakePortNote(port);
  Last.reason = note.reason;
  Last.reasonText = note.reason == PortReason::kNone ? "" : note.text;
  if (note.reason == PortReason::kHeld) {
    for (const PortHolder &holder : FindPortHolders(port).holders) {
      Last.holders.push_back(
          PortHolderFact{static_cast<long>(holder.pid), holder.command});
    }
  }
  return Last;
}
