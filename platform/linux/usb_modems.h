// USB devices that look like cellular modems but have no serial port of
// their own: the most common reason a modem that lsusb shows never becomes
// a ttyUSB or ttyACM. Found from sysfs (/sys/bus/usb/devices), one record
// per device, with what keeps it from a port:
//  - storage mode: every interface is mass storage (class 08), the virtual
//    CD-ROM a stick shows until usb_modeswitch (or OpenWrt's usbmode)
//    switches it;
//  - network mode: a network driver (cdc_ether, rndis_host, cdc_ncm,
//    huawei_cdc_ncm, qmi_wwan, cdc_mbim) took it and no tty belongs to it;
//  - no driver: a vendor-specific interface (class ff) with a bulk endpoint
//    each way, as an AT port has, that no driver took (the option driver
//    does not know the ids).
// Whether a device looks like a modem comes from the system's own data:
// the vendors whose ids the kernel's modules.alias lists for the serial
// drivers of modems (option, qcserial, sierra, and cdc_acm's entries for
// modems' AT interfaces), the devices usb-modeswitch-data's udev rules
// switch (Debian) and those OpenWrt's /etc/usb-mode.json lists; where none
// of these exists, a short list of the vendors that make most modems
// (kModemVendors, platform/modem_vendors.h, which says where it comes from,
// and which the Windows side judges by too).
//
// The module finds facts and writes nothing; the words are port_report's.
// It reads only sysfs attributes and regular files, each bounded
// (bounded_read.h), and the data files only when some device needs them.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"

enum class PortlessMode { kStorage, kNetwork, kNoDriver };

// What a mode switcher's data says of a device.
enum class SwitchData {
  kAbsent,  // the data is not installed
  kKnows,
  kDoesNotKnow,
};

struct PortlessModem {
  // Its ids ("12d1", "1f01", as sysfs shows them), its own strings (""
  // where it has none) and its location, its name as sysfs and dmesg give
  // it ("1-1"); no interface number.
  UsbIdentity usb;
  PortlessMode mode = PortlessMode::kStorage;
  // kStorage: the drivers of its interfaces ("usb-storage").
  // kNetwork: the network drivers that took it ("cdc_ether").
  std::vector<std::string> drivers;
  // kNetwork: its network interfaces ("usb0").
  std::vector<std::string> netInterfaces;
  // kNoDriver: the numbers of its vendor-specific interfaces without one.
  std::vector<int> idleInterfaces;
  // kStorage: whether usb-modeswitch-data switches it, and OpenWrt's data.
  SwitchData modeswitchData = SwitchData::kAbsent;
  SwitchData usbModeData = SwitchData::kAbsent;
  // kNoDriver: whether the option driver is loaded (its new_id is there).
  bool optionLoaded = false;
};

// Every such device, in the byte order of their sysfs names.
std::vector<PortlessModem> FindPortlessModems();
