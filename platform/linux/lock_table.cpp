#include "platform/linux/lock_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/linux/bounded_read.h"
#include "platform/linux/cached_node.h"

namespace {

// The processes that hold a lock on the node at PATH, by the kernel's table
// of locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:6 0 EOF", the file named
// by its file system's device (major and minor in hex) and its inode. Locks
// still waited for ("1: -> FLOCK ...") hold nothing. This table is open to
// every user, so an ordinary user sees root's locks too.
// A line is some 50 bytes: room for a hundred thousand locks.
constexpr size_t kMostLockTableBytes = 8u << 20;

std::vector<pid_t> FlockHoldersOnce(const std::string &table,
                                    const struct stat &status) {
  std::vector<pid_t> pids;
  std::string text;
  if (!ReadRegularFile(table.c_str(), kMostLockTableBytes, LastLink::kFollow,
                       &text)) {
    return pids;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, type, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> type) || type == "->") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &devMajor, &devMinor,
                    &inode) != 3) {
      continue;
    }
    // A pid of 0 or -1: a lock of a process out of sight (another pid
    // namespace) or of no single process (an open file description's lock).
    if (pid <= 0 || devMajor != major(status.st_dev) ||
        devMinor != minor(status.st_dev) || inode != status.st_ino) {
      continue;
    }
    if (std::find(pids.begin(), pids.end(), pid_t(pid)) == pids.end()) {
      pids.push_back(pid_t(pid));
    }
  }
  return pids;
}

}  // namespace

std::vector<pid_t> FlockHolders(const std::string &procDir,
                                const PortIdentity &port) {
  struct stat status {};
  if (!CachedNode(AT_FDCWD, port.node.c_str(), &status)) return {};
  // The kernel builds each read of /proc/locks afresh from its locks of
  // the moment: while other programs take and drop locks, a table read in
  // pieces can skip a line. So a table without a holder is read again,
  // twice at most.
  const std::string table = procDir + "/locks";
  std::vector<pid_t> pids;
  for (int attempt = 0; attempt < 3 && pids.empty(); attempt++) {
    pids = FlockHoldersOnce(table, status);
  }
  return pids;
}
