#include "platform/linux/descriptor_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/cached_node.h"
#include "platform/linux/port_identity.h"

namespace {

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

}  // namespace

Terminal TerminalOf(dev_t device, const struct stat &node) {
  const bool ownNode = S_ISCHR(node.st_mode) && node.st_rdev == device;
  return Terminal{device,
                  IsPseudoTerminal(device) && ownNode ? node.st_dev : 0};
}

std::vector<pid_t> PidsIn(DIR *proc) {
  const pid_t self = getpid();
  std::vector<pid_t> pids;
  while (const dirent *entry = readdir(proc)) {
    if (!IsNumber(entry->d_name)) continue;
    const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
    if (pid != self) pids.push_back(pid);
  }
  return pids;
}

std::vector<Holding> ReadHoldings(const std::string &procDir) {
  std::vector<Holding> holdings;
  DIR *proc = opendir(procDir.c_str());
  if (proc == nullptr) return holdings;
  const std::vector<pid_t> pids = PidsIn(proc);
  Walk walk{dirfd(proc), &pids, PTHREAD_MUTEX_INITIALIZER, 0};
  ReadSomeProcesses(&walk, kDescriptorsReadAlone, &holdings);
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
