// The seam's calls of our own: what the tool needs of the system that Win32
// has no call for. Unlike platform.h this header is the same on every side,
// and each side implements it:
//   platform/windows/  port_facts.cpp, console_output.cpp (the .exe)
//   platform/linux/    port_facts.cpp, and platform/posix/console_output.cpp
//                      (the Linux binary)
//   platform/sim/      sim_platform.cpp (scripted by the tests)
// The core calls them only for --json and at its end; what they return is
// data, and the core words none of it itself.
#pragma once

#include <cstddef>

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
  long pid;
  const char *command;  // its command name; "" where it cannot be read
};

// A USB port's identity, as its device describes itself.
struct UsbIdentity {
  const char *vendor;        // "2c7c": four hex digits
  const char *product;       // "0125"
  const char *manufacturer;  // nullptr where the device gives none
  const char *model;         // the device's product string, or nullptr
  const char *serial;        // nullptr where the device gives none
  int interfaceNumber;       // -1 where unknown
};

// What the system knows of one port. Texts are UTF-8 as the system gave
// them (the JSON writer makes them safe); a pointer may be null and a count
// 0 where the side knows nothing.
struct PortFacts {
  // The path the port is opened by (/dev/ttyUSB2, \\.\COM5); nullptr for a
  // name that is never opened (one out of /dev).
  const char *device;
  PortReason reason;   // why its row says 不可用; kNone otherwise
  const char *reasonText;  // the reason in words, or nullptr
  const PortHolderFact *holders;
  size_t holderCount;
  const char *const *lastingNames;  // names that outlast a replug or reboot
  size_t lastingNameCount;
  const UsbIdentity *usb;  // nullptr: not a USB port, or not known
};

// The facts of the port the tool opens as deviceName (\\.\ttyUSB2,
// \\.\COM5), in the scan under way: called after the probe, before the
// ports are closed. What it points to stays valid until the next call.
// A reason handed over here is told in the document and nowhere else: on
// Linux it is no longer written on standard error.
PortFacts TakePortFacts(const char *deviceName);

// Writes out everything printed to standard output and waits until it has
// reached its destination. Returns 0 when every byte got there, else the
// errno of the write that failed (ENOSPC for a full disk, or /dev/full).
int EndStandardOutput();
