#include "platform/linux/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/stat.h>  // struct statx and its mask bits, the kernel's own
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/linux/below_dev.h"
#include "platform/linux/bounded_read.h"
#include "platform/linux/port_holders_testing.h"

namespace {

std::string ProcDir = "/proc";
std::vector<std::string> LockDirs = {"/var/lock", "/run/lock"};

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

bool IsPtySlave(dev_t device) {
  // UNIX98_PTY_SLAVE_MAJOR and the majors after it, as many as
  // UNIX98_PTY_MAJOR_COUNT.
  return major(device) >= 136 && major(device) < 144;
}

Terminal TerminalOf(dev_t device, const struct stat &node) {
  const bool ownNode = S_ISCHR(node.st_mode) && node.st_rdev == device;
  return Terminal{device, IsPtySlave(device) && ownNode ? node.st_dev : 0};
}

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

// What the checks of a scan share: the snapshot, the ports checked, the
// roots. The ports' threads check their reopens at the same time when every
// port is probed at once: every public function below holds this lock, so
// the walk is still made once per scan, by whichever check comes first
// (the opening pass, before the probes start, in practice).
std::mutex HoldersLock;
using HoldersGuard = std::lock_guard<std::mutex>;

bool ScanStarted = false;
bool HaveSnapshot = false;
std::vector<Holding> Snapshot;  // sorted, without repeats
int Walks = 0;

// The device each checked node stood for in this scan, so that
// FindPortHolders compares the same device number as the check did
// (TIOCGDEV sees through /dev/tty, whose node's own number is another).
struct Checked {
  std::string path;
  Terminal terminal;
};
std::vector<Checked> CheckedPorts;

// What the kernel already knows of the file that NAME (relative to DIRFD)
// leads to: its type, device and inode, as a struct stat with those fields
// alone. AT_STATX_DONT_SYNC: a network or FUSE file system answers from
// what it has cached and never asks its server, which may be gone (a dead
// NFS mount, a hung sshfs); a plain stat would wait for it in the kernel,
// where the program's signals cannot end the wait.
//
// The system call itself, not the C library's statx(): musl before 1.2.5
// (the MIPS builds') has no wrapper for it. A kernel older than 4.11 (RHEL 7's
// 3.10) has no statx at all; there the plain fstatat is all there is, so
// that ports held by other programs are still refused.
#ifndef AT_STATX_DONT_SYNC
#define AT_STATX_DONT_SYNC 0x4000
#endif
bool CachedNode(int dirFd, const char *name, struct stat *node) {
  struct statx status {};
  if (syscall(SYS_statx, dirFd, name, AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_INO, &status) != 0) {
    if (errno != ENOSYS) return false;
    *node = {};
    return fstatat(dirFd, name, node, 0) == 0;
  }
  *node = {};
  node->st_mode = status.stx_mode;
  node->st_ino = status.stx_ino;
  node->st_dev = makedev(status.stx_dev_major, status.stx_dev_minor);
  node->st_rdev = makedev(status.stx_rdev_major, status.stx_rdev_minor);
  return true;
}

bool IsNumber(const char *text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; text++) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The memory devices' major (/dev/null, /dev/zero, /dev/urandom, ...),
// fixed in the kernel's list of devices: nearly every process has some of
// them open, and none is a terminal.
constexpr unsigned kMemoryMajor = 1;

// The character devices that process PID (its entry in /proc, PROCFD)
// has open, added to HOLDINGS; returns how many descriptors it has.
size_t ReadProcessHoldings(int procFd, pid_t pid,
                           std::vector<Holding> *holdings) {
  const std::string fdDir = std::to_string(pid) + "/fd";
  const int fdDirFd = openat(procFd, fdDir.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fdDirFd < 0) return 0;
  DIR *fds = fdopendir(fdDirFd);
  if (fds == nullptr) {
    close(fdDirFd);
    return 0;
  }
  const size_t first = holdings->size();
  size_t descriptors = 0;
  while (const dirent *fd = readdir(fds)) {
    if (fd->d_name[0] == '.') continue;
    descriptors++;
    // The link's target, followed: the node the process opened, wherever
    // it lies and whatever it is called. The link leads straight to the
    // open file, with no lookup of its path, and the attributes are the
    // ones the kernel has: one system call, which also says what a socket
    // or a pipe is.
    struct stat status {};
    if (!CachedNode(fdDirFd, fd->d_name, &status) ||
        !S_ISCHR(status.st_mode) || major(status.st_rdev) == kMemoryMajor) {
      continue;
    }
    holdings->push_back(Holding{TerminalOf(status.st_rdev, status), pid});
  }
  closedir(fds);
  // One entry per device of the process, however many descriptors it has
  // on it.
  std::sort(holdings->begin() + long(first), holdings->end());
  holdings->erase(std::unique(holdings->begin() + long(first), holdings->end()),
                  holdings->end());
  return descriptors;
}

// The walk's share-out: the processes to read, the next one to take, and
// each reader's findings.
struct Walk {
  int procFd;
  const std::vector<pid_t> *pids;
  pthread_mutex_t lock;
  size_t next;
};

// Reads the processes not yet taken, one after the other, until all are
// taken or MOST descriptors have been read.
void ReadSomeProcesses(Walk *walk, size_t most,
                       std::vector<Holding> *holdings) {
  size_t descriptors = 0;
  while (descriptors < most) {
    pthread_mutex_lock(&walk->lock);
    const size_t at = walk->next;
    if (at < walk->pids->size()) walk->next++;
    pthread_mutex_unlock(&walk->lock);
    if (at >= walk->pids->size()) return;
    descriptors +=
        ReadProcessHoldings(walk->procFd, (*walk->pids)[at], holdings);
  }
}

struct Reader {
  Walk *walk;
  std::vector<Holding> holdings;
  pthread_t thread;
};

void *RunReader(void *reader) {
  Reader *r = static_cast<Reader *>(reader);
  ReadSomeProcesses(r->walk, SIZE_MAX, &r->holdings);
  return nullptr;
}

// A descriptor costs some microseconds to read. A machine of some
// thousands of them is read at once by this thread alone; a busy server
// has thousands of processes with thousands each, and only past this many
// descriptors is the rest of the walk shared, one reader per so many
// processes still to read.
constexpr size_t kDescriptorsAlone = 50000;
constexpr size_t kProcessesPerReader = 64;
constexpr long kMostReaders = 8;

// How many threads share the walk over PROCESSES processes, this one
// included: no more than the processors this program may run on.
size_t ReadersFor(size_t processes) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  long cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                  ? long(CPU_COUNT(&allowed))
                  : 1;
  if (cpus < 1) cpus = 1;
  if (cpus > kMostReaders) cpus = kMostReaders;
  size_t readers = processes / kProcessesPerReader;
  if (readers > size_t(cpus)) readers = size_t(cpus);
  return readers < 1 ? 1 : readers;
}

// Every character device that a process other than this one has open, as
// far as this user may look: a process of another user refuses us its fd
// directory (unless we are root), and is skipped. On a machine of many
// descriptors the walk is shared among a few threads; each takes the next
// process not yet read. They block every signal, so that the handlers run
// on the program's own thread, as they always have.
std::vector<Holding> ReadHoldings() {
  Walks++;
  std::vector<Holding> holdings;
  DIR *proc = opendir(ProcDir.c_str());
  if (proc == nullptr) return holdings;
  const pid_t self = getpid();
  std::vector<pid_t> pids;
  while (const dirent *entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
    if (pid != self) pids.push_back(pid);
  }
  Walk walk{dirfd(proc), &pids, PTHREAD_MUTEX_INITIALIZER, 0};
  ReadSomeProcesses(&walk, kDescriptorsAlone, &holdings);
  std::vector<Reader> readers(ReadersFor(pids.size() - walk.next) - 1);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  size_t started = 0;
  for (; started < readers.size(); started++) {
    readers[started].walk = &walk;
    // A thread that cannot be had leaves its share to the others.
    if (pthread_create(&readers[started].thread, nullptr, RunReader,
                       &readers[started]) != 0) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ReadSomeProcesses(&walk, SIZE_MAX, &holdings);
  for (size_t i = 0; i < started; i++) {
    pthread_join(readers[i].thread, nullptr);
    holdings.insert(holdings.end(), readers[i].holdings.begin(),
                    readers[i].holdings.end());
  }
  pthread_mutex_destroy(&walk.lock);
  closedir(proc);
  std::sort(holdings.begin(), holdings.end());
  holdings.erase(std::unique(holdings.begin(), holdings.end()), holdings.end());
  return holdings;
}

const std::vector<Holding> &CurrentHoldings() {
  if (!ScanStarted || !HaveSnapshot) {
    Snapshot = ReadHoldings();
    HaveSnapshot = true;
  }
  return Snapshot;
}

std::vector<pid_t> HoldersOf(const Terminal &terminal) {
  std::vector<pid_t> pids;
  const std::vector<Holding> &holdings = CurrentHoldings();
  auto at = std::lower_bound(holdings.begin(), holdings.end(),
                             Holding{Terminal{terminal.device, 0}, 0});
  for (; at != holdings.end() && at->terminal.device == terminal.device; ++at) {
    const dev_t instance = at->terminal.instance;
    if (terminal.instance != 0 && instance != 0 &&
        instance != terminal.instance) {
      continue;
    }
    if (std::find(pids.begin(), pids.end(), at->pid) == pids.end()) {
      pids.push_back(at->pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The names a lock file for the port may have: LCK.. and the node's last
// name ("LCK..ttyUSB0"), or its name below /dev with '/' as '_'.
std::vector<std::string> LockFileNames(const std::string &path) {
  const size_t slash = path.rfind('/');
  std::vector<std::string> names = {
      "LCK.." + (slash == std::string::npos ? path : path.substr(slash + 1))};
  std::string below = NameBelowDev(path);
  std::replace(below.begin(), below.end(), '/', '_');
  if ("LCK.." + below != names[0]) names.push_back("LCK.." + below);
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

// The live processes, other than this one, that lock files name as the
// port's holders.
std::vector<pid_t> LockFileHolders(const std::string &path) {
  std::vector<pid_t> pids;
  for (const std::string &dir : LockDirs) {
    for (const std::string &name : LockFileNames(path)) {
      std::string file = dir;
      file += '/';
      file += name;
      const pid_t pid = LockFilePid(file);
      if (pid <= 0 || pid == getpid() || !ProcessLives(pid)) continue;
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
        pids.push_back(pid);
      }
    }
  }
  return pids;
}

// The terminal that the check of PATH found in this scan, or else the
// one its node names; {0, 0} for no character device.
Terminal TerminalChecked(const char *path) {
  for (const Checked &c : CheckedPorts) {
    if (c.path == path) return c.terminal;
  }
  struct stat status {};
  if (!CachedNode(AT_FDCWD, path, &status) || !S_ISCHR(status.st_mode)) {
    return {0, 0};
  }
  return TerminalOf(status.st_rdev, status);
}

// A small file of /proc/PID, up to its end or 4 KiB; "" when unreadable.
std::string ProcFile(pid_t pid, const char *name) {
  const std::string file = ProcDir + "/" + std::to_string(pid) + "/" + name;
  std::string bytes;
  ReadRegularFile(file.c_str(), 4096, LastLink::kFollow, &bytes);
  return bytes;
}

// The command name of a process, as /proc shows it (readable by everyone).
std::string CommandName(pid_t pid) {
  std::string name = ProcFile(pid, "comm");
  const size_t end = name.find('\n');
  if (end != std::string::npos) name.erase(end);
  return name;
}

// The processes that hold a lock on the node at PATH, by the kernel's table
// of locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:6 0 EOF", the file named
// by its file system's device (major and minor in hex) and its inode. Locks
// still waited for ("1: -> FLOCK ...") hold nothing. This table is open to
// every user, so an ordinary user sees root's locks too.
// A line is some 50 bytes: room for a hundred thousand locks.
constexpr size_t kMostLockTableBytes = 8u << 20;

std::vector<pid_t> FlockHoldersOnce(const struct stat &status) {
  std::vector<pid_t> pids;
  const std::string table = ProcDir + "/locks";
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

// The kernel builds each read of /proc/locks afresh from its locks of the
// moment: while other programs take and drop locks, a table read in pieces
// can skip a line. So a table without a holder is read again, twice at most.
std::vector<pid_t> FlockHolders(const char *path) {
  struct stat status {};
  if (!CachedNode(AT_FDCWD, path, &status)) return {};
  std::vector<pid_t> pids;
  for (int attempt = 0; attempt < 3 && pids.empty(); attempt++) {
    pids = FlockHoldersOnce(status);
  }
  return pids;
}

bool IsGetty(const std::string &comm) {
  static const std::string kGetty = "getty";
  return comm.size() >= kGetty.size() &&
         comm.compare(comm.size() - kGetty.size(), kGetty.size(), kGetty) == 0;
}

// Whether a getty's command line names the port: "agetty ... ttyS0 vt220".
bool GettyServes(pid_t pid, const std::string &path) {
  const std::string name = NameBelowDev(path);
  const std::string args = ProcFile(pid, "cmdline");
  size_t start = 0;
  while (start < args.size()) {
    size_t end = args.find('\0', start);
    if (end == std::string::npos) end = args.size();
    const std::string arg = args.substr(start, end - start);
    if (arg == name || arg == path) return true;
    start = end + 1;
  }
  return false;
}

// What /proc shows of process PID; the getty's command line is read only
// for a getty.
PortHolder HolderOf(pid_t pid, const std::string &path) {
  std::string command = CommandName(pid);
  const bool gettyOnPort = IsGetty(command) && GettyServes(pid, path);
  return PortHolder{pid, std::move(command), gettyOnPort};
}

}  // namespace

void SetPortHolderRootsForTesting(const char *procDir, const char *lockDirs) {
  const HoldersGuard guard(HoldersLock);
  ProcDir = procDir != nullptr ? procDir : "/proc";
  LockDirs.clear();
  std::istringstream dirs(lockDirs != nullptr ? lockDirs
                                              : "/var/lock:/run/lock");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty()) LockDirs.push_back(dir);
  }
  HaveSnapshot = false;
}

void StartPortHolderScan() {
  const HoldersGuard guard(HoldersLock);
  ScanStarted = true;
  HaveSnapshot = false;
  Snapshot.clear();
  Snapshot.shrink_to_fit();
  CheckedPorts.clear();
}

int PortHolderWalksForTesting() {
  const HoldersGuard guard(HoldersLock);
  return Walks;
}

void ForgetPortHoldersForTesting() {
  StartPortHolderScan();
  {
    const HoldersGuard guard(HoldersLock);
    ScanStarted = false;
  }
  SetPortHolderRootsForTesting(nullptr, nullptr);
}

bool PortHeldByOther(const char *path, dev_t device, const struct stat &node) {
  const HoldersGuard guard(HoldersLock);
  const Terminal terminal = TerminalOf(device, node);
  bool checked = false;
  for (Checked &c : CheckedPorts) {
    if (c.path == path) {
      c.terminal = terminal;
      checked = true;
    }
  }
  if (!checked) CheckedPorts.push_back(Checked{path, terminal});
  return !LockFileHolders(path).empty() || !HoldersOf(terminal).empty();
}

PortHolders FindPortHolders(const char *path) {
  const HoldersGuard guard(HoldersLock);
  PortHolders found{false, {}};
  std::vector<pid_t> pids = FlockHolders(path);
  // Our own lock: the list named the port twice.
  if (std::find(pids.begin(), pids.end(), getpid()) != pids.end()) {
    found.listedTwice = true;
    return found;
  }
  const Terminal terminal = TerminalChecked(path);
  std::vector<pid_t> more = LockFileHolders(path);
  if (terminal.device != 0) {
    const std::vector<pid_t> open = HoldersOf(terminal);
    more.insert(more.end(), open.begin(), open.end());
  }
  for (pid_t pid : more) {
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
      pids.push_back(pid);
    }
  }
  for (pid_t pid : pids) found.holders.push_back(HolderOf(pid, path));
  return found;
}

std::vector<PortHolder> RunningProcesses(const char *path) {
  const HoldersGuard guard(HoldersLock);
  std::vector<PortHolder> running;
  std::vector<pid_t> pids;
  DIR *proc = opendir(ProcDir.c_str());
  if (proc == nullptr) return running;
  while (const dirent *entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
    if (pid != getpid()) pids.push_back(pid);
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  for (pid_t pid : pids) running.push_back(HolderOf(pid, path));
  return running;
}
