// What /proc shows every user of a process: its command name
// (/proc/PID/comm) and, for a getty, whether its command line names a
// port. The words the reasons make of them are port_report's.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/linux/port_identity.h"

// A process, as /proc shows it to every user.
struct PortHolder {
  pid_t pid;
  std::string command;  // its command name (/proc/PID/comm); "" if unreadable
  // A getty (a command name ending in "getty") whose command line names
  // the port's kernel name or node ("agetty ... ttyS0 vt220"): a serial
  // console login on it.
  bool gettyOnPort;
};

// Process PID as PROCDIR (/proc) shows it, with PORT for gettyOnPort.
PortHolder HolderOf(const std::string &procDir, pid_t pid,
                    const PortIdentity &port);
