#include "platform/linux/process_names.h"

#include <utility>

#include "platform/linux/bounded_read.h"

namespace {

// A small file of /proc/PID, up to its end or 4 KiB; "" when unreadable.
std::string ProcFile(const std::string &procDir, pid_t pid, const char *name) {
  const std::string file = procDir + "/" + std::to_string(pid) + "/" + name;
  std::string bytes;
  ReadRegularFile(file.c_str(), 4096, LastLink::kFollow, &bytes);
  return bytes;
}

// The command name of a process, as /proc shows it (readable by everyone).
std::string CommandName(const std::string &procDir, pid_t pid) {
  std::string name = ProcFile(procDir, pid, "comm");
  const size_t end = name.find('\n');
  if (end != std::string::npos) name.erase(end);
  return name;
}

bool IsGetty(const std::string &comm) {
  static const std::string kGetty = "getty";
  return comm.size() >= kGetty.size() &&
         comm.compare(comm.size() - kGetty.size(), kGetty.size(), kGetty) == 0;
}

// Whether a getty's command line names the port, by its kernel name or its
// node: "agetty ... ttyS0 vt220", "agetty /dev/ttyS1".
bool GettyServes(const std::string &procDir, pid_t pid,
                 const PortIdentity &port) {
  const std::string args = ProcFile(procDir, pid, "cmdline");
  size_t start = 0;
  while (start < args.size()) {
    size_t end = args.find('\0', start);
    if (end == std::string::npos) end = args.size();
    const std::string arg = args.substr(start, end - start);
    if (arg == port.kernelName || arg == port.node) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

PortHolder HolderOf(const std::string &procDir, pid_t pid,
                    const PortIdentity &port) {
  std::string command = CommandName(procDir, pid);
  // The command line is read only for a getty.
  const bool gettyOnPort =
      IsGetty(command) && GettyServes(procDir, pid, port);
  return PortHolder{pid, std::move(command), gettyOnPort};
}
