#include "platform/linux/lock_files.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/bounded_read.h"

namespace {

// The names a lock file for the port may have: LCK.. and the last part of
// its kernel name ("LCK..ttyUSB0"), or the whole of it with '/' as '_'
// ("LCK..pts_3"); the same of the name it was opened by, where that is
// another (a link: the program that made the lock may have been given it).
std::vector<std::string> LockFileNames(const PortIdentity &port) {
  std::vector<std::string> names;
  for (const std::string *name : {&port.kernelName, &port.facts.name}) {
    const size_t slash = name->rfind('/');
    std::string whole = *name;
    std::replace(whole.begin(), whole.end(), '/', '_');
    for (const std::string &lock :
         {"LCK.." +
              (slash == std::string::npos ? *name : name->substr(slash + 1)),
          "LCK.." + whole}) {
      if (std::find(names.begin(), names.end(), lock) == names.end()) {
        names.push_back(lock);
      }
    }
  }
  return names;
}

// The pid in a lock file: ten ASCII digits with blanks and a line feed (HDB
// UUCP, and every program of today), or the 4 bytes of an int (old UUCP).
// 0 when there is none.
// The lock directories are open to every user: a FIFO, a directory, a
// device or a link put there under a lock's name is no lock, and is not
// opened (a FIFO's open would wait for a writer), nor followed.
pid_t LockFilePid(const std::string &file) {
  std::string text;
  if (!ReadRegularFile(file.c_str(), 63, LastLink::kRefuse, &text)) return 0;
  const ssize_t n = ssize_t(text.size());
  if (n <= 0) return 0;
  const char *bytes = text.c_str();
  bool ascii = true;
  for (ssize_t i = 0; i < n; i++) {
    const char c = bytes[i];
    ascii = ascii && ((c >= '0' && c <= '9') || c == ' ' || c == '\n' ||
                      c == '\t' || c == '\r');
  }
  if (ascii) {
    const long pid = std::strtol(bytes, nullptr, 10);
    return pid > 0 && pid < long(INT32_MAX) ? pid_t(pid) : 0;
  }
  if (n == 4) {
    int32_t pid = 0;
    std::memcpy(&pid, bytes, sizeof pid);
    return pid > 0 ? pid_t(pid) : 0;
  }
  return 0;
}

bool ProcessLives(pid_t pid) {
  // Another user's process refuses the signal but is there.
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::vector<LockFile> LiveLockFiles(const PortIdentity &port,
                                    const std::vector<std::string> &lockDirs) {
  std::vector<LockFile> files;
  const std::vector<std::string> names = LockFileNames(port);
  // /var/lock is a link to /run/lock on most systems: each directory once,
  // by the path it has.
  std::vector<std::string> seen;
  for (const std::string &given : lockDirs) {
    char real[PATH_MAX];
    const std::string dir =
        realpath(given.c_str(), real) != nullptr ? real : given;
    if (std::find(seen.begin(), seen.end(), dir) != seen.end()) continue;
    seen.push_back(dir);
    for (const std::string &name : names) {
      std::string file = dir;
      file += '/';
      file += name;
      const pid_t pid = LockFilePid(file);
      if (pid <= 0 || pid == getpid() || !ProcessLives(pid)) continue;
      files.push_back(LockFile{file, pid});
    }
  }
  return files;
}

std::vector<pid_t> LockFileHolders(const PortIdentity &port,
                                   const std::vector<std::string> &lockDirs) {
  std::vector<pid_t> pids;
  for (const LockFile &file : LiveLockFiles(port, lockDirs)) {
    if (std::find(pids.begin(), pids.end(), file.pid) == pids.end()) {
      pids.push_back(file.pid);
    }
  }
  return pids;
}
