// The look for portless USB modems (usb_modems.h) as the tests drive it.
// Included by tests only.
#pragma once

#include <string>
#include <vector>

// Where the look reads, each path as the machine has it by default.
struct UsbModemPaths {
  std::string usbDevices;        // /sys/bus/usb/devices
  std::string usbSerialDrivers;  // /sys/bus/usb-serial/drivers
  // modules.alias, the first that can be read: below /lib/modules and
  // /usr/lib/modules, for the running kernel's release.
  std::vector<std::string> moduleAliases;
  // usb-modeswitch-data's udev rules, the first that can be read.
  std::vector<std::string> modeswitchRules;
  std::string usbModeJson;  // /etc/usb-mode.json
};

// The paths the look reads now.
UsbModemPaths UsbModemPathsInUse();

// Points the look elsewhere; a null argument puts back the machine's paths.
void SetUsbModemPathsForTesting(const UsbModemPaths *paths);
