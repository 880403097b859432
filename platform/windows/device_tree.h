// What Windows' device tree tells of the scan's COM ports and of the USB
// modems that have none yet, worked out from the devices' properties as
// SetupAPI gives them (device_nodes.cpp reads them, once per scan). This
// file only takes them apart: plain C++, no Windows header, so that the
// Linux build's tests check it too (tests/windows/).
//
// A COM port is a device of the class Ports, or Modem, whose "Device
// Parameters" key names it in PortName (a modem's driver key in AttachedTo),
// counted only when the port is in SERIALCOMM, the list the tool probes:
// SERIALCOMM holds the ports that are there now, while the tree also keeps
// devices that were plugged in once (and Wine's SetupAPI lists those as
// present too). Its USB device is the node itself where it is a USB device
// (USB\VID_...\serial), else the nearest parent that is one (a modem's
// interface USB\VID_...&MI_02\..., an FTDI port on its FTDIBUS): the parent
// comes from DEVPKEY_Device_Parent.
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"

// One device as SetupAPI gives it; texts in UTF-8, "" where not given.
struct DeviceNode {
  std::string instanceId;    // USB\VID_2C7C&PID_0125&MI_02\6&2C7C0125&0&0002
  std::string classGuid;     // {4d36e978-e325-11ce-bfc1-08002be10318}
  std::string friendlyName;  // SPDRP_FRIENDLYNAME: "Quectel USB AT Port (COM7)"
  std::string deviceDesc;    // SPDRP_DEVICEDESC
  std::vector<std::string> hardwareIds;  // USB\VID_2C7C&PID_0125&REV_0318&MI_02
  std::string manufacturer;              // SPDRP_MFG: "Quectel"
  std::string service;                   // SPDRP_SERVICE: "qcusbser", "USBSTOR"
  // PortName of its "Device Parameters", or a modem's AttachedTo: "COM7".
  std::string portName;
  std::string parentId;        // DEVPKEY_Device_Parent
  std::string busDescription;  // DEVPKEY_Device_BusReportedDeviceDesc: "EC25"
  unsigned long problemCode = 0;  // DEVPKEY_Device_ProblemCode; 28: no driver
};

// The classes of the devices that are COM ports.
constexpr char kPortsClass[] = "{4d36e978-e325-11ce-bfc1-08002be10318}";
constexpr char kModemClass[] = "{4d36e96d-e325-11ce-bfc1-08002be10318}";

// Device Manager's problem code for a device without a driver.
constexpr unsigned long kProblemNoDriver = 28;

// The facts of the COM port PORT (COM7) from NODES: its description (its
// friendly name without its " (COM7)", else its device's description) and,
// for a port of a USB device, the device's ids, the port's interface (MI_02),
// the manufacturer, the product string, the serial number (the device's
// instance id's last part, when it holds no '&': Windows makes up an id
// with '&' for a device that gives no serial number) and the device's
// instance id as its location. The name, the path and the reason are left
// to the caller. No facts where no node is the port.
PortFacts FactsOfPort(const std::vector<DeviceNode> &nodes,
                      const std::string &port);

// Why a USB device that looks like a modem has no COM port.
enum class NoComPortWhy {
  kStorageMode,  // its service is USBSTOR: the CD-ROM of the maker's setup
  kNetworkMode,  // an RNDIS, NCM or MBIM service
  kNoDriver,     // problem code 28, or a device or interface with no service
};

struct ModemWithoutPort {
  // Its ids, its name (the product string, else its description), serial
  // number and location, as a port's device has them.
  UsbIdentity usb;
  NoComPortWhy why = NoComPortWhy::kNoDriver;
  std::string service;            // kStorageMode, kNetworkMode: the service
  unsigned long problemCode = 0;  // kNoDriver: its problem code, or 0
};

// The USB devices of NODES whose vendor makes modems (platform/modem_vendors.h)
// and that have no COM port of SERIALCOMM (PORTS), in the order of NODES,
// where they have one of the three shapes.
std::vector<ModemWithoutPort> FindModemsWithoutPort(
    const std::vector<DeviceNode> &nodes,
    const std::vector<std::string> &ports);

// The parts of the ids, for the tests too:
//  - the vendor's and product's ids of VID_2C7C&PID_0125 in an id, in
//    lower case ("" where not there), and its interface of MI_02 (-1);
//  - the serial number in an instance id (USB\VID_2C7C&PID_0125\0123...);
//  - a friendly name without its port's " (COM7)".
struct IdParts {
  std::string vendor;
  std::string product;
  int interfaceNumber = -1;
};
IdParts PartsOfId(const std::string &id);
std::string SerialOfInstanceId(const std::string &instanceId);
std::string WithoutPortTail(const std::string &friendlyName,
                            const std::string &port);
// Whether two names (COM ports, instance ids, classes) are the same but for
// the case of their ASCII letters, as Windows compares them.
bool SameName(const std::string &a, const std::string &b);
