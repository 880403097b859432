// The kernel's table of locks, /proc/locks: which processes hold a flock
// on a port's node. It is open to every user, so an ordinary user sees
// root's locks too; this program's own lock there means the port is listed
// twice (port_holders.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/linux/port_identity.h"

// The processes that hold a lock on PORT's node, by PROCDIR/locks (PROCDIR
// is /proc), each once.
std::vector<pid_t> FlockHolders(const std::string &procDir,
                                const PortIdentity &port);
