// USB modems without a serial port (usb_modems.h): the devices of
// /sys/bus/usb/devices, their interfaces taken apart from sysfs attributes
// and links, and the system's data on modems read only when a device with
// no tty has one of the three shapes.
#include "platform/linux/usb_modems.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/bounded_read.h"
#include "platform/linux/sysfs_attributes.h"
#include "platform/linux/usb_modems_testing.h"
#include "platform/modem_vendors.h"

namespace {

// The drivers of a modem in its network mode.
constexpr const char *kNetworkDrivers[] = {
    "cdc_ether",      "rndis_host", "cdc_ncm",
    "huawei_cdc_ncm", "qmi_wwan",   "cdc_mbim",
};

// The serial drivers whose modules.alias entries name modem vendors; for
// cdc_acm only its entries for an abstract control model interface (class
// 02, subclass 02: a phone's or modem's AT port), not its quirks for
// other serial gadgets.
constexpr const char *kModemSerialDrivers[] = {"option", "qcserial", "sierra"};

// Bounds on what is read: Debian's modules.alias is 1.3 MB, its
// usb-modeswitch rules 43 kB, OpenWrt's usb-mode.json about 55 kB.
constexpr size_t kAliasMostBytes = size_t(8) << 20;
constexpr size_t kDataMostBytes = size_t(1) << 20;

UsbModemPaths MachinePaths() {
  UsbModemPaths paths;
  paths.usbDevices = "/sys/bus/usb/devices";
  paths.usbSerialDrivers = "/sys/bus/usb-serial/drivers";
  utsname system{};
  if (uname(&system) == 0) {
    const std::string release = system.release;
    paths.moduleAliases = {"/lib/modules/" + release + "/modules.alias",
                           "/usr/lib/modules/" + release + "/modules.alias"};
  }
  paths.modeswitchRules = {"/lib/udev/rules.d/40-usb_modeswitch.rules",
                           "/usr/lib/udev/rules.d/40-usb_modeswitch.rules"};
  paths.usbModeJson = "/etc/usb-mode.json";
  return paths;
}

UsbModemPaths Paths = MachinePaths();

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Four hex digits at TEXT[AT], in lower case, or "".
std::string HexId(const std::string &text, size_t at) {
  if (at + 4 > text.size()) return "";
  std::string id = text.substr(at, 4);
  for (char &c : id) {
    if (!IsHex(c)) return "";
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
  }
  return id;
}

// "12d1:1f01", as the data files name a device.
std::string DeviceId(const std::string &vendor, const std::string &product) {
  std::string id = vendor;
  id += ':';
  id += product;
  return id;
}

// The names in DIR, in byte order, without "." and "..".
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent *entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names.push_back(entry->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsNetworkDriver(const std::string &driver) {
  for (const char *name : kNetworkDrivers) {
    if (driver == name) return true;
  }
  return false;
}

struct Interface {
  int number = -1;
  std::string interfaceClass;  // "08", "ff", as sysfs shows it
  std::string driver;
  bool hasTty = false;
  bool bulkIn = false;
  bool bulkOut = false;
  std::vector<std::string> net;
};

Interface ReadInterface(const std::string &dir) {
  Interface intf;
  intf.number = int(std::strtol(SysfsAttribute(dir, "bInterfaceNumber").c_str(),
                                nullptr, 16));
  intf.interfaceClass = SysfsAttribute(dir, "bInterfaceClass");
  intf.driver = DriverName(dir);
  for (const std::string &entry : Entries(dir)) {
    // cdc_acm puts its tty at tty/ttyACM0; a USB serial driver its port
    // device, ttyUSB0, with the tty below it.
    if (entry.compare(0, 3, "tty") == 0) intf.hasTty = true;
    if (entry == "net") intf.net = Entries(dir + "/net");
    // Endpoints are ep_XX, XX the address: its high bit set for IN.
    std::string path = dir;
    path += '/';
    path += entry;
    if (entry.size() == 5 && entry.compare(0, 3, "ep_") == 0 &&
        SysfsAttribute(path, "type") == "Bulk") {
      const long address = std::strtol(entry.c_str() + 3, nullptr, 16);
      ((address & 0x80) != 0 ? intf.bulkIn : intf.bulkOut) = true;
    }
  }
  return intf;
}

// The system's data on which devices are modems, read once a device needs it.
struct ModemData {
  bool aliasFound = false;
  std::set<std::string> aliasVendors;
  bool rulesFound = false;
  std::set<std::string> rulesDevices;  // "12d1:1f01"
  std::set<std::string> rulesVendors;  // a rule for a vendor's storage mode
  bool jsonFound = false;
  std::set<std::string> jsonDevices;
};

// Calls LINE for every line of the first of FILES that can be read; false
// when none can.
template <typename Each>
bool ForEachLine(const std::vector<std::string> &files, size_t most,
                 Each line) {
  std::string text;
  for (const std::string &file : files) {
    if (!ReadRegularFile(file.c_str(), most, LastLink::kFollow, &text)) {
      continue;
    }
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      line(text.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }
  return false;
}

// "alias usb:v12D1p*d*dc*dsc*dp*icFFiscFFipFFin* option": the vendor of
// an entry of a modem's serial driver.
void TakeAlias(const std::string &line, std::set<std::string> *vendors) {
  static const std::string kUsb = "alias usb:v";
  if (line.compare(0, kUsb.size(), kUsb) != 0) return;
  const std::string vendor = HexId(line, kUsb.size());
  if (vendor.empty()) return;
  const size_t space = line.rfind(' ');
  if (space == std::string::npos) return;
  const std::string module = line.substr(space + 1);
  bool modem = false;
  for (const char *name : kModemSerialDrivers) {
    if (module == name) modem = true;
  }
  if (module == "cdc_acm" &&
      line.find("ic02isc02", kUsb.size()) != std::string::npos) {
    modem = true;
  }
  if (modem) vendors->insert(vendor);
}

// ATTR{idVendor}=="12d1", ATTR{idProduct}=="1f01", RUN+="usb_modeswitch
// '/%k'": a device usb_modeswitch is run for; a rule with a vendor and no
// product is the one for that vendor's sticks in storage mode.
void TakeRule(const std::string &line, ModemData *data) {
  if (line.empty() || line[0] == '#') return;
  static const std::string kVendor = "idVendor}==\"";
  static const std::string kProduct = "idProduct}==\"";
  const size_t v = line.find(kVendor);
  if (v == std::string::npos) return;
  const std::string vendor = HexId(line, v + kVendor.size());
  if (vendor.empty()) return;
  const size_t p = line.find(kProduct);
  if (p == std::string::npos) {
    data->rulesVendors.insert(vendor);
    return;
  }
  const std::string product = HexId(line, p + kProduct.size());
  if (!product.empty()) data->rulesDevices.insert(DeviceId(vendor, product));
}

// The keys "12d1:1f01" of usb-mode.json's devices.
void TakeJsonKeys(const std::string &text, std::set<std::string> *devices) {
  for (size_t q = text.find('"'); q != std::string::npos;
       q = text.find('"', q + 1)) {
    if (q + 11 > text.size() || text[q + 5] != ':' || text[q + 10] != '"') {
      continue;
    }
    const std::string vendor = HexId(text, q + 1);
    const std::string product = HexId(text, q + 6);
    if (vendor.empty() || product.empty()) continue;
    size_t after = q + 11;
    while (after < text.size() &&
           (text[after] == ' ' || text[after] == '\t' || text[after] == '\n')) {
      after++;
    }
    if (after < text.size() && text[after] == ':') {
      devices->insert(DeviceId(vendor, product));
    }
  }
}

ModemData ReadModemData() {
  ModemData data;
  data.aliasFound = ForEachLine(
      Paths.moduleAliases, kAliasMostBytes,
      [&](const std::string &line) { TakeAlias(line, &data.aliasVendors); });
  data.rulesFound =
      ForEachLine(Paths.modeswitchRules, kDataMostBytes,
                  [&](const std::string &line) { TakeRule(line, &data); });
  std::string json;
  if (ReadRegularFile(Paths.usbModeJson.c_str(), kDataMostBytes,
                      LastLink::kFollow, &json)) {
    data.jsonFound = true;
    TakeJsonKeys(json, &data.jsonDevices);
  }
  return data;
}

bool LooksLikeModem(const PortlessModem &device, const ModemData &data) {
  const std::string id = DeviceId(device.usb.vendor, device.usb.product);
  if (!data.aliasFound && !data.rulesFound && !data.jsonFound) {
    return IsModemVendor(device.usb.vendor);
  }
  return data.aliasVendors.count(device.usb.vendor) != 0 ||
         data.rulesDevices.count(id) != 0 ||
         (device.mode == PortlessMode::kStorage &&
          data.rulesVendors.count(device.usb.vendor) != 0) ||
         data.jsonDevices.count(id) != 0;
}

void AddOnce(std::vector<std::string> *list, const std::string &item) {
  if (item.empty()) return;
  if (std::find(list->begin(), list->end(), item) == list->end()) {
    list->push_back(item);
  }
}

// The shape of a device without a tty, from its interfaces; false when it
// has none of the three.
bool Classify(const std::vector<Interface> &interfaces, PortlessModem *device) {
  if (interfaces.empty()) return false;
  bool allStorage = true;
  for (const Interface &intf : interfaces) {
    if (intf.interfaceClass != "08") allStorage = false;
  }
  if (allStorage) {
    device->mode = PortlessMode::kStorage;
    for (const Interface &intf : interfaces) {
      AddOnce(&device->drivers, intf.driver);
    }
    return true;
  }
  for (const Interface &intf : interfaces) {
    if (intf.interfaceClass == "ff" && intf.driver.empty() && intf.bulkIn &&
        intf.bulkOut) {
      device->idleInterfaces.push_back(intf.number);
    }
  }
  if (!device->idleInterfaces.empty()) {
    device->mode = PortlessMode::kNoDriver;
    return true;
  }
  for (const Interface &intf : interfaces) {
    if (!IsNetworkDriver(intf.driver)) continue;
    AddOnce(&device->drivers, intf.driver);
    for (const std::string &net : intf.net) {
      AddOnce(&device->netInterfaces, net);
    }
  }
  if (!device->drivers.empty()) {
    device->mode = PortlessMode::kNetwork;
    return true;
  }
  return false;
}

SwitchData Knows(bool found, bool knows) {
  if (!found) return SwitchData::kAbsent;
  return knows ? SwitchData::kKnows : SwitchData::kDoesNotKnow;
}

}  // namespace

UsbModemPaths UsbModemPathsInUse() { return Paths; }

void SetUsbModemPathsForTesting(const UsbModemPaths *paths) {
  Paths = paths != nullptr ? *paths : MachinePaths();
}

std::vector<PortlessModem> FindPortlessModems() {
  std::vector<PortlessModem> found;
  const std::vector<std::string> entries = Entries(Paths.usbDevices);
  for (const std::string &name : entries) {
    // Interfaces are "1-1:1.0"; root hubs "usb1".
    if (name.find(':') != std::string::npos || name.compare(0, 3, "usb") == 0) {
      continue;
    }
    const std::string dir = Paths.usbDevices + "/" + name;
    if (SysfsAttribute(dir, "bDeviceClass") == "09") continue;  // a hub
    std::vector<Interface> interfaces;
    bool hasTty = false;
    for (const std::string &entry : entries) {
      if (entry.size() <= name.size() || entry.compare(0, name.size(), name) ||
          entry[name.size()] != ':') {
        continue;
      }
      interfaces.push_back(ReadInterface(Paths.usbDevices + "/" + entry));
      if (interfaces.back().hasTty) hasTty = true;
    }
    if (hasTty) continue;
    PortlessModem device;
    if (!Classify(interfaces, &device)) continue;
    ReadUsbDeviceFacts(dir, &device.usb);
    device.usb.vendor = HexId(device.usb.vendor, 0);
    device.usb.product = HexId(device.usb.product, 0);
    if (device.usb.vendor.empty() || device.usb.product.empty()) continue;
    found.push_back(device);
  }
  if (found.empty()) return found;
  // Only now, with a device to judge, is the data read: most scans meet no
  // such device and read nothing of it.
  const ModemData data = ReadModemData();
  std::vector<PortlessModem> modems;
  for (PortlessModem &device : found) {
    if (!LooksLikeModem(device, data)) continue;
    const std::string id = DeviceId(device.usb.vendor, device.usb.product);
    if (device.mode == PortlessMode::kStorage) {
      device.modeswitchData = Knows(
          data.rulesFound, data.rulesDevices.count(id) != 0 ||
                               data.rulesVendors.count(device.usb.vendor));
      device.usbModeData =
          Knows(data.jsonFound, data.jsonDevices.count(id) != 0);
    }
    if (device.mode == PortlessMode::kNoDriver) {
      device.optionLoaded =
          access((Paths.usbSerialDrivers + "/option1").c_str(), F_OK) == 0;
    }
    modems.push_back(device);
  }
  return modems;
}
