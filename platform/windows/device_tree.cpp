// The scan's COM ports and the modems without one, from the device tree's
// nodes (device_tree.h).
#include "platform/windows/device_tree.h"

#include <cstddef>
#include <cstdlib>

#include "platform/modem_vendors.h"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(const std::string &text) {
  std::string lower = text;
  for (char &c : lower) c = Lower(c);
  return lower;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// The hex digits after TAG in ID (VID_ and four digits), in lower case; ""
// where TAG is not there or is not followed by COUNT of them.
std::string HexAfter(const std::string &id, const std::string &tag,
                     size_t count) {
  const std::string lower = Lowered(id);
  const size_t at = lower.find(Lowered(tag));
  if (at == std::string::npos || at + tag.size() + count > lower.size()) {
    return "";
  }
  const std::string digits = lower.substr(at + tag.size(), count);
  for (char c : digits) {
    if (!IsHex(c)) return "";
  }
  return digits;
}

bool StartsWith(const std::string &text, const std::string &start) {
  return text.size() >= start.size() &&
         SameName(text.substr(0, start.size()), start);
}

// A USB device's own node, not one of its interfaces: USB\VID_...\serial,
// with no MI_ in its device id.
bool IsUsbDevice(const DeviceNode &node) {
  if (!StartsWith(node.instanceId, "USB\\")) return false;
  const size_t end = node.instanceId.find('\\', 4);
  const std::string deviceId = node.instanceId.substr(0, end);
  return Lowered(deviceId).find("&mi_") == std::string::npos &&
         !PartsOfId(deviceId).vendor.empty();
}

const DeviceNode *NodeOf(const std::vector<DeviceNode> &nodes,
                         const std::string &instanceId) {
  if (instanceId.empty()) return nullptr;
  for (const DeviceNode &node : nodes) {
    if (SameName(node.instanceId, instanceId)) return &node;
  }
  return nullptr;
}

// The USB device of NODE: itself, or the nearest parent that is one (a few
// levels up at most: an interface's parent is its device; an FTDI port's
// FTDIBUS node's parent is its device).
const DeviceNode *UsbDeviceOf(const std::vector<DeviceNode> &nodes,
                              const DeviceNode &node) {
  const DeviceNode *at = &node;
  for (int level = 0; level < 4 && at != nullptr; level++) {
    if (IsUsbDevice(*at)) return at;
    at = NodeOf(nodes, at->parentId);
  }
  return nullptr;
}

bool IsComPortClass(const DeviceNode &node) {
  return SameName(node.classGuid, kPortsClass) ||
         SameName(node.classGuid, kModemClass);
}

const DeviceNode *PortNode(const std::vector<DeviceNode> &nodes,
                           const std::string &port) {
  for (const DeviceNode &node : nodes) {
    if (IsComPortClass(node) && SameName(node.portName, port)) return &node;
  }
  return nullptr;
}

// The ids of a node: the first of its hardware ids that has them, else its
// instance id's.
IdParts IdsOf(const DeviceNode &node) {
  for (const std::string &id : node.hardwareIds) {
    const IdParts parts = PartsOfId(id);
    if (!parts.vendor.empty()) return parts;
  }
  return PartsOfId(node.instanceId);
}

// The device's name: its product string as it gives it, else the
// description its driver gives it.
std::string DeviceName(const DeviceNode &device) {
  if (!device.busDescription.empty()) return device.busDescription;
  if (!device.friendlyName.empty()) return device.friendlyName;
  return device.deviceDesc;
}

UsbIdentity IdentityOf(const DeviceNode &device) {
  UsbIdentity usb;
  const IdParts ids = IdsOf(device);
  usb.vendor = ids.vendor;
  usb.product = ids.product;
  usb.serial = SerialOfInstanceId(device.instanceId);
  usb.location = device.instanceId;
  return usb;
}

// The services of a modem in network mode: RNDIS (rndismp, usb_rndisx and
// its later name rndismp6), NCM (UsbNcm) and MBIM (wmbclass).
constexpr const char *kNetworkServices[] = {"rndismp", "rndismp6", "usb_rndisx",
                                            "UsbNcm", "wmbclass"};
constexpr char kStorageService[] = "USBSTOR";

bool IsNetworkService(const std::string &service) {
  for (const char *name : kNetworkServices) {
    if (SameName(service, name)) return true;
  }
  return false;
}

bool IsListed(const std::vector<std::string> &ports, const std::string &port) {
  for (const std::string &listed : ports) {
    if (SameName(listed, port)) return true;
  }
  return false;
}

}  // namespace

bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

IdParts PartsOfId(const std::string &id) {
  IdParts parts;
  parts.vendor = HexAfter(id, "VID_", 4);
  parts.product = HexAfter(id, "PID_", 4);
  if (parts.vendor.empty() || parts.product.empty()) {
    parts.vendor.clear();
    parts.product.clear();
  }
  const std::string interface = HexAfter(id, "&MI_", 2);
  if (!interface.empty()) {
    parts.interfaceNumber =
        static_cast<int>(std::strtoul(interface.c_str(), nullptr, 16));
  }
  return parts;
}

std::string SerialOfInstanceId(const std::string &instanceId) {
  const size_t slash = instanceId.rfind('\\');
  if (slash == std::string::npos || slash + 1 >= instanceId.size()) return "";
  const std::string last = instanceId.substr(slash + 1);
  return last.find('&') == std::string::npos ? last : "";
}

std::string WithoutPortTail(const std::string &friendlyName,
                            const std::string &port) {
  const std::string tail = " (" + port + ")";
  if (friendlyName.size() > tail.size() &&
      SameName(friendlyName.substr(friendlyName.size() - tail.size()), tail)) {
    return friendlyName.substr(0, friendlyName.size() - tail.size());
  }
  return friendlyName;
}

PortFacts FactsOfPort(const std::vector<DeviceNode> &nodes,
                      const std::string &port) {
  PortFacts facts;
  const DeviceNode *node = PortNode(nodes, port);
  if (node == nullptr) return facts;
  facts.description = node->friendlyName.empty()
                          ? node->deviceDesc
                          : WithoutPortTail(node->friendlyName, port);
  const DeviceNode *device = UsbDeviceOf(nodes, *node);
  if (device == nullptr) return facts;
  facts.usb = true;
  facts.usbIdentity = IdentityOf(*device);
  UsbIdentity &usb = facts.usbIdentity;
  const IdParts own = IdsOf(*node);
  if (!own.vendor.empty()) {
    usb.vendor = own.vendor;
    usb.product = own.product;
  }
  usb.interfaceNumber = own.interfaceNumber;
  usb.manufacturer = node->manufacturer;
  usb.model = device->busDescription;
  return facts;
}

std::vector<ModemWithoutPort> FindModemsWithoutPort(
    const std::vector<DeviceNode> &nodes,
    const std::vector<std::string> &ports) {
  std::vector<ModemWithoutPort> modems;
  for (const DeviceNode &device : nodes) {
    if (!IsUsbDevice(device) || !IsModemVendor(IdsOf(device).vendor)) {
      continue;
    }
    // The device and its interfaces.
    std::vector<const DeviceNode *> parts;
    for (const DeviceNode &node : nodes) {
      if (UsbDeviceOf(nodes, node) == &device) parts.push_back(&node);
    }
    bool hasPort = false;
    const DeviceNode *storage = nullptr;
    const DeviceNode *network = nullptr;
    const DeviceNode *noDriver = nullptr;
    for (const DeviceNode *part : parts) {
      if (IsComPortClass(*part) && IsListed(ports, part->portName)) {
        hasPort = true;
      }
      if (storage == nullptr && SameName(part->service, kStorageService)) {
        storage = part;
      }
      if (network == nullptr && IsNetworkService(part->service)) {
        network = part;
      }
      if (noDriver == nullptr &&
          (part->problemCode == kProblemNoDriver || part->service.empty())) {
        noDriver = part;
      }
    }
    if (hasPort) continue;
    ModemWithoutPort modem;
    modem.usb = IdentityOf(device);
    modem.usb.model = DeviceName(device);
    if (storage != nullptr) {
      modem.why = NoComPortWhy::kStorageMode;
      modem.service = storage->service;
    } else if (network != nullptr) {
      modem.why = NoComPortWhy::kNetworkMode;
      modem.service = network->service;
    } else if (noDriver != nullptr) {
      modem.why = NoComPortWhy::kNoDriver;
      modem.problemCode = noDriver->problemCode;
    } else {
      continue;
    }
    modems.push_back(modem);
  }
  return modems;
}
