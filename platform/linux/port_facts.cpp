// TakePortFacts (platform/beyond_win32.h) on Linux: what the layer knows of
// one port of the scan, for its JSON record. The refusal noted at its open
// (port_reasons.h) is taken here, so that standard error does not tell it
// too; who holds it comes from port_holders.h, its lasting names from
// lasting_names.h.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/linux/below_dev.h"
#include "platform/linux/lasting_names.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_reasons.h"

namespace {

// Device names are \\.\NAME, NAME the device's path below /dev.
constexpr char kDevicePrefix[] = "\\\\.\\";

// What the last call handed out; kept until the next one. Never destroyed:
// a port's facts are asked for while main runs, and nothing after it reads
// them, but no destructor should race the exit routine either.
struct Taken {
  std::string device;
  std::string reasonText;
  std::vector<std::string> commands;
  std::vector<PortHolderFact> holders;
  std::vector<std::string> names;
  std::vector<const char *> namePointers;
};
Taken &Last = *new Taken;

}  // namespace

PortFacts TakePortFacts(const char *deviceName) {
  Last = Taken{};
  PortFacts facts{};
  const size_t prefixLength = sizeof kDevicePrefix - 1;
  const char *name = std::strncmp(deviceName, kDevicePrefix, prefixLength) == 0
                         ? deviceName + prefixLength
                         : deviceName;
  const bool belowDev = NameStaysInDev(name);
  if (belowDev) Last.device = "/dev/" + std::string(name);
  facts.device = belowDev ? Last.device.c_str() : nullptr;

  const PortNote note = TakePortNote(name, Last.device.c_str());
  facts.reason = note.reason;
  Last.reasonText = note.text;
  facts.reasonText = note.reason == PortReason::kNone
                         ? nullptr
                         : Last.reasonText.c_str();
  if (note.reason == PortReason::kHeld) {
    const PortHolders found = FindPortHolders(Last.device.c_str());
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

  struct stat node {};
  if (belowDev && stat(Last.device.c_str(), &node) == 0 &&
      S_ISCHR(node.st_mode)) {
    for (const LastingName &lasting : ReadLastingNames()) {
      if (lasting.device == node.st_rdev) Last.names.push_back(lasting.path);
    }
  }
  for (const std::string &path : Last.names) {
    Last.namePointers.push_back(path.c_str());
  }
  facts.lastingNames = Last.namePointers.data();
  facts.lastingNameCount = Last.namePointers.size();
  facts.usb = nullptr;
  return facts;
}
