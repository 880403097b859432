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

// A lock file of a port and the live process it names.
struct LockFile {
  std::string path;  // "/run/lock/LCK..ttyUSB0"
  pid_t pid;
};

// The lock files of PORT (by its kernel name, or by the name it was opened
// by) in LOCKDIRS that name a live process other than this one, each file
// once, in the order of the directories and the names.
std::vector<LockFile> LiveLockFiles(const PortIdentity &port,
                                    const std::vector<std::string> &lockDirs);

// Their processes, each once.
std::vector<pid_t> LockFileHolders(const PortIdentity &port,
                                   const std::vector<std::string> &lockDirs);
