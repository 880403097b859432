// The names of a serial port that outlast a reboot or a replug: the links
// udev makes in /dev/serial/by-id (one per interface of a modem, from its
// USB serial number: the same modem, whatever socket it is in) and in
// /dev/serial/by-path (one per USB socket: whatever modem is in it). The
// kernel's ttyUSB2 may be ttyUSB5 after the next boot; a gateway configured
// with one of these links keeps talking to the same modem.
//
// Only the links are read, never a device: each is read with readlinkat
// and followed by ResolveLink (below_dev.h), which asks nothing outside
// /dev of its file system, so that nothing the links point at can make
// the read wait. Port discovery gives each port's record the links that
// lead to its node (port_identity.h).
#pragma once

#include <string>
#include <vector>

struct LastingName {
  std::string node;  // the name below /dev the link leads to ("ttyUSB2")
  std::string path;  // the link, /dev/serial/by-id/usb-...-if02-port0
};

// Every link of /dev/serial/by-id, then of /dev/serial/by-path, that leads
// to a node below /dev, each directory's in the byte order of the links'
// names. Empty where udev made none (no udev, no USB serial port).
std::vector<LastingName> ReadLastingNames();
