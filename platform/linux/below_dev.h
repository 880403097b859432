// The one rule for a port's name on Linux: NAME is a path below /dev. It may
// go down into directories ("pts/3"), never up or out (no leading slash, no
// ".." component). The port's open (serial_port.cpp) opens no other name,
// and the names of SMSPROBE_PORTS (port_discovery.cpp) are held to it too.
#pragma once

#include <string>

bool NameStaysInDev(const char *name);

// The path of a port below /dev ("/dev/ttyUSB0" gives "ttyUSB0",
// "/dev/pts/3" gives "pts/3"), or the path itself when it is not there.
std::string NameBelowDev(const std::string &path);
