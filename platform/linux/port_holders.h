// Who else has a serial port open. On Windows a port opened with share mode
// 0 is refused to every second opener; on Linux flock and TIOCEXCL keep out
// only the programs that take them, and root passes TIOCEXCL. So the open
// of a port (serial_port.cpp) asks here first, and is refused, as Windows
// refuses a port in use, when
//  - another process has a descriptor on the same terminal, through any
//    device node of it (the ttyUSB0 node, a serial/by-id link, a second node
//    made with mknod): the nodes are compared by their device number, not by
//    name, from the targets of /proc/PID/fd/* (a pseudo-terminal's also by
//    its devpts instance, which numbers its terminals from 0 again). As root
//    every process's descriptors are seen, as an ordinary user the user's own;
//    flock and TIOCEXCL guard against the rest;
//  - a UUCP lock file, LCK..NAME in /var/lock or /run/lock, names the port
//    with the pid of a live process (written in ASCII or as a 4-byte binary
//    number); a file whose process is gone is stale and ignored.
// This program's own descriptors are never "another program": a port listed
// twice is refused by our own lock, as before.
//
// Reading every process's descriptors is the costly part, so it is done
// once per scan (StartPortHolderScan, from StartScan: scan_hooks.h), at the
// first open, and not once per port. Lock files are cheap and are read at
// every open.
//
// When a port was refused as in use, FindPortHolders says who holds it, and
// RunningProcesses what else runs: data only. The words told about them on
// standard error, with the remedies for the programs known to take modem
// ports, are the reasons' (port_report.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/linux/port_identity.h"
#include "platform/linux/process_names.h"

// A scan begins: the descriptors of other processes are read afresh at the
// next PortHeldByOther, and then kept for the rest of the scan. Until the
// first call every check reads them afresh.
void StartPortHolderScan();

// Whether PORT is held by another process or by a live lock file of its
// kernel name (or of the name it was opened by). DEVICE is the number of the
// terminal opened (TIOCGDEV's, which sees through /dev/tty), NODE what fstat
// says of the descriptor (for a pseudo-terminal, which devpts instance it
// is on).
bool PortHeldByOther(const PortIdentity &port, dev_t device,
                     const struct stat &node);

// A UUCP lock file of the port, and the live process it names.
struct PortLockFile {
  std::string path;  // "/run/lock/LCK..ttyUSB0"
  PortHolder process;
};

struct PortHolders {
  // This program's own lock is on the port: the list names it twice. The
  // other processes are then not looked for.
  bool listedTwice;
  // Each once: the holders of a flock on the node, then those with a
  // descriptor on the terminal.
  std::vector<PortHolder> holders;
  // The live lock files whose process is none of HOLDERS: that process may
  // use the port or not; a lock that outlived its use looks the same.
  std::vector<PortLockFile> lockFiles;
  // No holder and no lock file could be seen, and this program runs as an
  // ordinary user, to whom other users' descriptors are out of sight (the
  // port was refused by a TIOCEXCL or a flock of a program of theirs).
  bool outOfSight;
};

// Who holds PORT, refused as in use (by PortHeldByOther, our lock or
// TIOCEXCL). Empty holders and lock files where none can be seen (another
// user's process, as an ordinary user).
PortHolders FindPortHolders(const PortIdentity &port);

// Every running process but this one, in the order of their pids, each
// with what FindPortHolders tells of a holder of PORT.
std::vector<PortHolder> RunningProcesses(const PortIdentity &port);
