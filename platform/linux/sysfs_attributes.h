// Reading a device's facts from sysfs: an attribute's text, the driver
// bound to it, a USB device's ids and strings. Port discovery reads a
// port's device with them, the look for USB modems without a port
// (usb_modems.h) every USB device. Every attribute is read bounded
// (bounded_read.h); a USB device's strings are the ones the kernel read
// from it when it came, so nothing here talks to a device.
#pragma once

#include <string>

#include "platform/linux/port_identity.h"

// A sysfs attribute's text without its line feed; "" when there is none.
std::string SysfsAttribute(const std::string &dir, const char *name);

// The name of the driver bound to a device directory, or "" when none is.
std::string DriverName(const std::string &deviceDir);

// The ids, the strings and the location (the directory's own name, "1-1.2",
// as dmesg names the device) of the USB device at USBDEVICE into USB; its
// interface number is left as it is.
void ReadUsbDeviceFacts(const std::string &usbDevice, UsbIdentity *usb);
