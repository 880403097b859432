// The one rule for a port's name on Linux: NAME is a path below /dev. It may
// go down into directories ("pts/3"), never up or out (no leading slash, no
// ".." component). The port's open (serial_port.cpp) opens no other name,
// and the names of SMSPROBE_PORTS (port_discovery.cpp) are held to it too.
#pragma once

bool NameStaysInDev(const char *name);
