// The costly part of finding who holds a port: every character device that
// a process other than this one has open, read from the targets of
// /proc/PID/fd/* by device number, not by name, with the kernel's cached
// attributes only (cached_node.h). As root every process's descriptors are
// seen, as an ordinary user the user's own: a process of another user
// refuses us its fd directory, and is skipped. The holders' check
// (port_holders.h) walks once per scan.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// A terminal: its device number, and for a pseudo-terminal the devpts
// instance its node lies on. Every devpts instance (a container's, a
// private /dev's) numbers its terminals from 0 again, so pts/3 of one is
// not pts/3 of another; a pty's slave opens only through a node of its own
// instance. 0 for another kind of device, or where the instance is not
// known (the pty reached through /dev/tty): then the number alone counts.
struct Terminal {
  dev_t device;
  dev_t instance;
};

// The terminal DEVICE, reached through a node of which NODE is what stat
// says (for a pseudo-terminal's own node, its devpts instance).
Terminal TerminalOf(dev_t device, const struct stat &node);

// One descriptor of another process on a character device.
struct Holding {
  Terminal terminal;
  pid_t pid;
  bool operator<(const Holding &other) const {
    if (terminal.device != other.terminal.device) {
      return terminal.device < other.terminal.device;
    }
    if (terminal.instance != other.terminal.instance) {
      return terminal.instance < other.terminal.instance;
    }
    return pid < other.pid;
  }
  bool operator==(const Holding &other) const {
    return terminal.device == other.terminal.device &&
           terminal.instance == other.terminal.instance && pid == other.pid;
  }
};

// The walk's tuning. A descriptor costs some microseconds to read. A
// machine of some thousands of them is read at once by this thread alone; a
// busy server has thousands of processes with thousands each, and only past
// kDescriptorsReadAlone descriptors is the rest of the walk shared, one
// reader per kProcessesPerReader processes still to read, kMostReaders
// threads at most (this one included) and no more than the processors this
// program may run on. The reader threads block every signal, so that the
// handlers run on the program's own thread, as they always have.
constexpr size_t kDescriptorsReadAlone = 50000;
constexpr size_t kProcessesPerReader = 64;
constexpr long kMostReaders = 8;

// The pids of the processes listed in the open /proc directory PROC, this
// one left out, in the order the directory gives them.
std::vector<pid_t> PidsIn(DIR *proc);

// Every character device that a process other than this one has open
// (memory devices left out), one Holding per process and device, sorted,
// from PROCDIR (/proc).
std::vector<Holding> ReadHoldings(const std::string &procDir);
