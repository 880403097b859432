// UUCP lock files: LCK..NAME in the lock directories (/var/lock,
// /run/lock), written by the programs that lock serial ports that way with
// their pid, in ASCII or as a 4-byte binary number. A file whose process is
// gone is stale and ignored. Lock files are cheap, and are read at every
// open (port_holders.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/linux/port_identity.h"

// The live processes, other than this one, that a lock file of PORT (by its
// kernel name, or by the name it was opened by) in one of LOCKDIRS names.
std::vector<pid_t> LockFileHolders(const PortIdentity &port,
                                   const std::vector<std::string> &lockDirs);
