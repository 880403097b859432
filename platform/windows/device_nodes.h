// What the .exe reads of Windows' devices, once per scan (scan_report.cpp):
// every present device's node from SetupAPI (setupapi.dll, in every Windows
// since 2000), as device_tree.h takes them apart, and the SERIALCOMM list.
// Each read is a local look at the device tree and the registry, no device's
// driver is asked anything.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/device_tree.h"

// Every device node that SetupAPI lists as present, with the properties
// device_tree.h uses; the keys of the COM ports' classes only for those.
std::vector<DeviceNode> ReadDeviceNodes();

// The ports of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (COM7), as the tool lists
// them.
std::vector<std::string> ReadSerialComm();

// UTF-16 to UTF-8, and back, for what the system gives and takes.
std::string Utf8Of(const std::wstring &text);
std::wstring Utf16Of(const std::string &text);
