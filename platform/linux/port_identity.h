// What the Linux layer knows of one serial port: one record per port,
// built once per scan by port discovery (port_discovery.h) as the tool
// takes its list, from sysfs, the node below /dev and udev's links. It is
// the seam's record (platform/port_facts.h: the name, the path opened, the
// description, the USB identity, the lasting names) and Linux's own facts
// beside it (the kernel name, the node, the device number, the driver,
// whether it is a pty's slave), each fact once. Every module that needs a
// fact of a port reads it here: the open (the path it opens), the holders'
// check (the lock names, the device, a getty's terminal), the reasons and
// the lasting names. None of them works a port's identity out of a path
// string.
//
// How it is read:
//  - ListedPorts() (port_discovery.h): the records of the last list, in its
//    order; PortToOpen(NAME) the record of one name;
//  - PortOfHandle(HANDLE) (serial_port.h): the record of an open port, a
//    copy the open keeps in its handle.
// A record never changes once built: a new list (RegOpenKeyExA, between
// scans) makes new ones, and a handle's copy lives as long as the handle.
// So any number of threads may read them while the ports are probed; a
// reader that keeps one past the next list keeps a copy.
#pragma once

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/port_facts.h"

// A name given in SMSPROBE_PORTS that is no name below /dev ("/tmp/dir",
// "../x"), listed as given so that it gets its row and its reason, and never
// opened: what port discovery found it to be, for the words of its refusal.
enum class OutOfDev {
  kNo,                 // a name below /dev
  kNotBelowDev,        // no link to a node below /dev: a path out of it
  kLinkToNothing,      // a link that leads nowhere (a pty's link, its pty gone)
  kLinkLeavesDev,      // a link that never comes to a node below /dev
  kLinkedNameTooLong,  // a link to a node (KERNELNAME) whose name is longer
                       // than a port's name can be
};

struct PortIdentity {
  // What every side knows of a port (platform/port_facts.h), as sysfs and
  // udev give it:
  //  - name: the name the tool lists and opens as \\.\NAME: the kernel's
  //    name, or the name SMSPROBE_PORTS gives ("modem", a link to ttyUSB2);
  //  - devicePath: the path the open opens, /dev/NAME ("" for a name out
  //    of /dev, which is never opened);
  //  - description: the USB interface's string, else the USB product's;
  //  - usb, usbIdentity: a USB port's device (idVendor, idProduct, its
  //    strings, its name below /sys/bus/usb/devices as its location) and
  //    its interface's bInterfaceNumber;
  //  - lastingNames: udev's links to the node, /dev/serial/by-id's, then
  //    /dev/serial/by-path's.
  // Its reason and holders are left empty: TakePortFacts finds them in the
  // scan (port_facts.cpp).
  PortFacts facts;
  // The name below /dev of the node that NAME's links lead to ("ttyUSB2",
  // "pts/3"); NAME itself where it leads nowhere.
  std::string kernelName;
  std::string node;      // the node's path: /dev/KERNELNAME
  dev_t device;          // the terminal's number; 0 where none is known
  // A pseudo-terminal's devpts instance (its node's st_dev), which numbers
  // its terminals from 0 again; 0 for any other kind.
  dev_t ptyInstance;
  std::string driver;  // the driver bound to its device ("" for none)
  // A pty's slave, as a modem simulator offers (pts/N): it opens to its
  // owner and to root only, and udev makes none.
  bool pseudoTerminal;
  // kNo, but for a name out of /dev (above), whose record holds nothing more
  // than its name, its kernel name and this.
  OutOfDev outOfDev;
};

// A pty's slave: UNIX98_PTY_SLAVE_MAJOR and the majors after it, as many
// as UNIX98_PTY_MAJOR_COUNT.
inline bool IsPseudoTerminal(dev_t device) {
  return major(device) >= 136 && major(device) < 144;
}
