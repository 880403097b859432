// TakePortFacts (platform/beyond_win32.h) on Linux: a view of one port's
// record (port_identity.h), as port discovery built it for the scan, for
// the port's JSON record. The refusal noted at its open (port_report.h) is
// taken here, so that standard error does not tell it too; who holds it
// comes from port_holders.h. Nothing of the port is worked out here: it is
// all in its record.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/linux/below_dev.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_identity.h"
#include "platform/linux/port_report.h"
#include "platform/port_name_length.h"

namespace {

// What the last call handed out, kept until the next one. Never destroyed:
// no destructor may race the exit routine (program_life.h).
struct Taken {
  PortIdentity port;
  std::string reasonText;
  std::vector<std::string> commands;
  std::vector<PortHolderFact> holders;
  std::vector<const char *> names;
  UsbIdentity usb;
};
Taken &Last = *new Taken;

const char *TextOrNull(const std::string &text) {
  return text.empty() ? nullptr : text.c_str();
}

// bInterfaceNumber is two hex digits ("02").
int InterfaceNumber(const std::string &text) {
  if (text.empty()) return -1;
  char *end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 16);
  return *end == '\0' && number >= 0 && number < 256 ? int(number) : -1;
}

}  // namespace

PortFacts TakePortFacts(const char *deviceName) {
  Last = Taken{};
  // Device names are \\.\NAME, NAME the port's name below /dev.
  const size_t prefixLength = kDevicePrefixLength;
  const char *name = std::strncmp(deviceName, kDevicePrefix, prefixLength) == 0
                         ? deviceName + prefixLength
                         : deviceName;
  Last.port = PortToOpen(name);
  const PortIdentity &port = Last.port;
  PortFacts facts{};
  // A name out of /dev is never opened: it has no device.
  facts.device = NameStaysInDev(name) ? port.openedPath.c_str() : nullptr;

  const PortNote note = TakePortNote(port);
  facts.reason = note.reason;
  Last.reasonText = note.text;
  facts.reasonText =
      note.reason == PortReason::kNone ? nullptr : Last.reasonText.c_str();
  if (note.reason == PortReason::kHeld) {
    const PortHolders found = FindPortHolders(port);
    for (const PortHolder &holder : found.holders) {
      Last.commands.push_back(holder.command);
    }
    for (size_t i = 0; i < found.holders.size(); i++) {
      Last.holders.push_back(
          PortHolderFact{static_cast<long>(found.holders[i].pid),
                         Last.commands[i].c_str()});
    }
  }
  facts.holders = Last.holders.data();
  facts.holderCount = Last.holders.size();

  for (const std::string &link : port.lastingNames) {
    Last.names.push_back(link.c_str());
  }
  facts.lastingNames = Last.names.data();
  facts.lastingNameCount = Last.names.size();

  if (port.usb) {
    const UsbFacts &usb = port.usbFacts;
    Last.usb = UsbIdentity{usb.vendorId.c_str(),
                           usb.productId.c_str(),
                           TextOrNull(usb.manufacturer),
                           TextOrNull(usb.product),
                           TextOrNull(usb.serial),
                           InterfaceNumber(usb.interfaceNumber)};
    facts.usb = &Last.usb;
  }
  return facts;
}
