// Who holds a port: the check at its open and the search when it was
// refused, over the facts of the modules below (descriptor_walk.h,
// lock_files.h, lock_table.h, process_names.h), and the per-scan cache of
// the costly walk.
#include "platform/linux/port_holders.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "platform/linux/descriptor_walk.h"
#include "platform/linux/lock_files.h"
#include "platform/linux/lock_table.h"
#include "platform/linux/port_holders_testing.h"

namespace {

std::string ProcDir = "/proc";
std::vector<std::string> LockDirs = {"/var/lock", "/run/lock"};

// What the checks of a scan share: the snapshot, the ports checked, the
// roots. The ports' threads check their reopens at the same time when every
// port is probed in parallel: every public function below holds this lock, so
// the walk is still made once per scan, by whichever check comes first
// (the opening pass, before the probes start, in practice).
std::mutex HoldersLock;
using HoldersGuard = std::lock_guard<std::mutex>;

bool ScanStarted = false;
bool HaveSnapshot = false;
std::vector<Holding> Snapshot;  // sorted, without repeats
int Walks = 0;

// The device each checked port stood for in this scan, so that
// FindPortHolders compares the same device number as the check did
// (TIOCGDEV sees through /dev/tty, whose node's own number is another).
struct Checked {
  std::string name;  // the port's, as opened
  Terminal terminal;
};
std::vector<Checked> CheckedPorts;

const std::vector<Holding> &CurrentHoldings() {
  if (!ScanStarted || !HaveSnapshot) {
    Walks++;
    Snapshot = ReadHoldings(ProcDir);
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

// The terminal that the check of PORT found in this scan, or else the
// one its record names; {0, 0} for none.
Terminal TerminalChecked(const PortIdentity &port) {
  for (const Checked &c : CheckedPorts) {
    if (c.name == port.facts.name) return c.terminal;
  }
  return Terminal{port.device, port.ptyInstance};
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

bool PortHeldByOther(const PortIdentity &port, dev_t device,
                     const struct stat &node) {
  const HoldersGuard guard(HoldersLock);
  const Terminal terminal = TerminalOf(device, node);
  bool checked = false;
  for (Checked &c : CheckedPorts) {
    if (c.name == port.facts.name) {
      c.terminal = terminal;
      checked = true;
    }
  }
  if (!checked) CheckedPorts.push_back(Checked{port.facts.name, terminal});
  return !LockFileHolders(port, LockDirs).empty() ||
         !HoldersOf(terminal).empty();
}

PortHolders FindPortHolders(const PortIdentity &port) {
  const HoldersGuard guard(HoldersLock);
  PortHolders found{false, {}, {}, false};
  std::vector<pid_t> pids = FlockHolders(ProcDir, port);
  // Our own lock: the list named the port twice.
  if (std::find(pids.begin(), pids.end(), getpid()) != pids.end()) {
    found.listedTwice = true;
    return found;
  }
  const Terminal terminal = TerminalChecked(port);
  if (terminal.device != 0) {
    for (pid_t pid : HoldersOf(terminal)) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) {
        pids.push_back(pid);
      }
    }
  }
  for (pid_t pid : pids) found.holders.push_back(HolderOf(ProcDir, pid, port));
  for (const LockFile &file : LiveLockFiles(port, LockDirs)) {
    if (std::find(pids.begin(), pids.end(), file.pid) != pids.end()) continue;
    found.lockFiles.push_back(
        PortLockFile{file.path, HolderOf(ProcDir, file.pid, port)});
  }
  found.outOfSight =
      found.holders.empty() && found.lockFiles.empty() && geteuid() != 0;
  return found;
}

std::vector<PortHolder> RunningProcesses(const PortIdentity &port) {
  const HoldersGuard guard(HoldersLock);
  std::vector<PortHolder> running;
  DIR *proc = opendir(ProcDir.c_str());
  if (proc == nullptr) return running;
  std::vector<pid_t> pids = PidsIn(proc);
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  for (pid_t pid : pids) running.push_back(HolderOf(ProcDir, pid, port));
  return running;
}
