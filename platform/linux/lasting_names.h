// The names of a serial port that outlast a reboot or a replug: the links
// udev makes in /dev/serial/by-id (one per interface of a modem, from its
// USB serial number: the same modem, whatever socket it is in) and in
// /dev/serial/by-path (one per USB socket: whatever modem is in it). The
// kernel's ttyUSB2 may be ttyUSB5 after the next boot; a gateway configured
// with one of these links keeps talking to the same modem.
//
// Only the links are read, never followed into a device: each is read with
// readlinkat, its target taken apart as text, and kept only when it names,
// below /dev, a character device node itself (lstat), so that nothing the
// links point at can make the read wait.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct LastingName {
  dev_t device;      // the device number of the node the link leads to
  std::string path;  // the link, "/dev/serial/by-id/usb-...-if02-port0"
};

// Every link of /dev/serial/by-id, then of /dev/serial/by-path, that leads
// to a character device below /dev, each directory's in the byte order of
// the links' names. Empty where udev made none (no udev, no USB serial port).
std::vector<LastingName> ReadLastingNames();
