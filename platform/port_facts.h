// A port's record in the seam: what the system knows of one serial port,
// the same on every side. Each side fills it in its own way and nothing
// after that asks the system again:
//   platform/linux/    from sysfs, the node below /dev and udev's links, as
//                      port discovery lists the port (the record is part of
//                      Linux's own PortIdentity, port_identity.h); the
//                      reason and the holders at TakePortFacts
//   platform/windows/  port_facts.cpp, from what Windows tells of the port
//   platform/sim/      from the test's script (sim::Port::facts)
// The core reads it only through TakePortFacts (beyond_win32.h), for the
// JSON document, and keeps none of it.
//
// Texts are UTF-8 as the system gave them (the JSON writer makes them safe);
// an empty text is a fact the side does not know, given as null, but for
// the reason's text and a holder's command, which are "" where unknown.
#pragma once

#include <string>
#include <vector>

// Why a port could not be opened or used, one kind per reason the tool
// gives. The JSON document names each with its code (kPortReasonNames,
// looked up by ReasonCode in console/json_document.cpp).
enum class PortReason {
  kNone,
  kMissing,          // no device of that name (a mistyped name, a device gone)
  kNotBelowDev,      // a name that is no device node below /dev
  kPermission,       // the system refused the open for lack of permission
  kHeld,             // another program has the port open, or locks it
  kListedTwice,      // the list names the port twice: this program has it open
  kDescriptorLimit,  // the process may open no more descriptors
  kOpenFailed,       // any other refused open (the text says what the system said)
  kNotConfigurable,  // opened, but the port took no line settings
  kNotATerminal,     // a device that is no terminal: never opened
  kSystemTerminal,   // the console, the controlling terminal, a virtual
                     // console or the pty multiplexer: never opened
  kChangedAtOpen,    // the device opened was not the one checked before
  kWentAway,         // gone during its probe (unplugged, reset)
  kStoppedAnswering,  // answered, then gave nothing more during its probe
};

// The reasons' codes, in one table: the words a program reading the JSON
// document matches. A new kind of reason is one more row here.
struct PortReasonName {
  PortReason reason;
  const char *code;
};
constexpr PortReasonName kPortReasonNames[] = {
    {PortReason::kMissing, "missing"},
    {PortReason::kNotBelowDev, "not-below-dev"},
    {PortReason::kPermission, "permission"},
    {PortReason::kHeld, "held"},
    {PortReason::kListedTwice, "listed-twice"},
    {PortReason::kDescriptorLimit, "descriptor-limit"},
    {PortReason::kOpenFailed, "open-failed"},
    {PortReason::kNotConfigurable, "not-configurable"},
    {PortReason::kNotATerminal, "not-a-terminal"},
    {PortReason::kSystemTerminal, "system-terminal"},
    {PortReason::kChangedAtOpen, "changed-at-open"},
    {PortReason::kWentAway, "went-away"},
    {PortReason::kStoppedAnswering, "stopped-answering"},
};

// A process that has the port open.
struct PortHolderFact {
  long pid = 0;
  std::string command;  // its command name; "" where it cannot be read
};

// A USB device, and the interface of it that a port is, as the device
// describes itself.
struct UsbIdentity {
  std::string vendor;        // the vendor's id, four hex digits: "2c7c"
  std::string product;       // the product's id: "0125"
  std::string manufacturer;  // the device's own strings: "Quectel"
  std::string model;         // its product string: "EC25"
  std::string serial;        // its serial number
  int interfaceNumber = -1;  // the port's interface (MI_02: 2); -1 unknown
  // Where the device is, the same for every port of it: on Linux its name
  // as sysfs and dmesg give it ("1-1.2"), on Windows its instance id.
  std::string location;
};

struct PortFacts {
  // The name as the system lists it (ttyUSB2, COM5), without \\.\.
  std::string name;
  // The path the port is opened by (/dev/ttyUSB2, \\.\COM5); "" for a name
  // that is never opened (one out of /dev).
  std::string devicePath;
  // What the port is, in the system's or the device's words: the USB
  // interface's string, else its product's ("Quectel USB AT Port").
  std::string description;
  bool usb = false;  // a USB port: usbIdentity holds its device's facts
  UsbIdentity usbIdentity;
  // Names that outlast a replug or a reboot (udev's /dev/serial links).
  std::vector<std::string> lastingNames;
  // Why its row says 不可用, in this scan: kNone otherwise, and what the
  // system said, in words.
  PortReason reason = PortReason::kNone;
  std::string reasonText;
  std::vector<PortHolderFact> holders;  // who has it open, for kHeld
};
