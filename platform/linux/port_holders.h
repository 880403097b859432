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
// once per scan (StartPortHolderScan, from the registry's list), at the
// first open, and not once per port. Lock files are cheap and are read at
// every open.
//
// When a port was refused as in use, DescribePortHolders says by whom, for
// the report on standard error (port_reasons.cpp): the holders seen, or,
// where none can be seen, the running programs known to take modem ports,
// each with what to do about it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Points the module at another /proc and other lock directories (separated
// by ':'), so that tests can run it on fake trees. A null argument puts back
// the real one (/proc; /var/lock:/run/lock).
void SetPortHolderRootsForTesting(const char *procDir, const char *lockDirs);

// A scan begins: the descriptors of other processes are read afresh at the
// next PortHeldByOther, and then kept for the rest of the scan. Until the
// first call every check reads them afresh.
void StartPortHolderScan();

// How often the descriptors of every process were read (tests only).
int PortHolderWalksForTesting();

// Ends the scan that a registry list began, so that every check reads the
// descriptors afresh again, and puts back the real roots (tests only).
void ForgetPortHoldersForTesting();

// Whether the port whose node is PATH ("/dev/ttyUSB0") is held by another
// process or by a live lock file. DEVICE is the number of the terminal
// opened (TIOCGDEV's, which sees through /dev/tty), NODE what fstat says of
// the descriptor (for a pseudo-terminal, which devpts instance it is on).
bool PortHeldByOther(const char *path, dev_t device, const struct stat &node);

struct PortHolderReport {
  // "already open in this program: the port is listed twice",
  // "in use by minicom (pid 1234)", "in use by another program", ...
  std::string why;
  // One line each (without the program's prefix or a line feed): what to
  // do about a known program that holds the port or may hold it.
  std::vector<std::string> remedies;
};

// Why the port at PATH was refused as in use (by PortHeldByOther, our lock
// or TIOCEXCL).
PortHolderReport DescribePortHolders(const char *path);

// The lines told once per scan when the machine lists no serial port, DIR
// being where the list was looked for (/sys/class/tty); without the
// program's prefix or a line feed.
std::vector<std::string> EmptyPortListLines(const std::string &dir);
