// Serial ports on Linux: which terminal devices below /dev the tool may
// open, and how, so that they behave as the tool expects a Windows port to.
// The open's rules are here (port_side.h's OpenPortDevice): a name that
// stays below /dev, a node that the kernel counts as a terminal
// (kernel_terminal.h), the device the check saw, the port's record
// (port_identity.h); what is refused is noted for the report (port_report.h).
// The port's line settings and I/O once open are the shared POSIX layer's
// (platform/posix: comm_state.cpp, port_io.cpp), which tells what a port's
// dialogue shows back through port_side.h, defined at the end of this file.
//
// A port is held exclusively while open, as share mode 0 holds it on
// Windows: a port that another program has open is refused
// (port_holders.h); an advisory lock keeps out our own second open and every
// program that locks ports the same way (root included), and TIOCEXCL keeps
// out ordinary users' opens of any program.
//
// The descriptor is opened non-blocking and stays so for its whole life.
#include "platform/linux/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/linux/below_dev.h"
#include "platform/linux/kernel_terminal.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_report.h"
#include "platform/posix/console_output.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/terminal_device.h"
#include "platform/posix/terminal_states.h"

namespace {

// Undoes an open that cannot be completed, keeping its reason.
HANDLE FailOpen(int fd, bool exclusive, int err) {
  if (exclusive) ioctl(fd, TIOCNXCL);
  close(fd);
  SetLastErrorFromErrno(err);
  return INVALID_HANDLE_VALUE;
}

// Takes TIOCEXCL on the terminal. True only when this open set the flag, so
// that the close clears nothing that another holder had set.
bool TakeExclusive(int fd) {
#ifdef TIOCGEXCL
  int already = 0;
  if (ioctl(fd, TIOCGEXCL, &already) == 0 && already != 0) return false;
#endif
  // A device that is no terminal, or a kernel that refuses, leaves the lock
  // as the only guard.
  return ioctl(fd, TIOCEXCL) == 0;
}

// Whether the port is where our own output goes: the user's terminal
// probed as a port (SMSPROBE_PORTS=pts/3, the pty the tool runs on). Its output queue then holds the
// table on its way to the screen, not a modem's unsent line.
bool CarriesOurOutput(int fd) {
  const dev_t port = TerminalDevice(fd);
  if (port == 0) return false;
  return TerminalDevice(StandardOutputDescriptor()) == port ||
         TerminalDevice(STDERR_FILENO) == port;
}

}  // namespace

HANDLE OpenPortDevice(const char *name) {
  PortIdentity port = PortToOpen(name);
  if (!NameStaysInDev(name)) {
    NoteNameOutsideDev(port);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Only a terminal is opened, and that is known before the open: opening
  // and writing other devices has effects (kernel_terminal.h). A plain file
  // or a FIFO that happens to sit below /dev is no device at all.
  struct stat checked {};
  if (stat(port.facts.devicePath.c_str(), &checked) != 0) {
    SetLastErrorFromErrno(NoteRefusedOpen(port, errno));
    return INVALID_HANDLE_VALUE;
  }
  // Nor a terminal of the system's own, by the number of the device the
  // name leads to, whatever links lead there: the console (also a pty bound
  // over /dev/console, as a container's is), the controlling terminal, a
  // virtual console, the pty multiplexer.
  SystemTerminal own = S_ISCHR(checked.st_mode)
                           ? SystemTerminalOf(checked.st_rdev)
                           : SystemTerminal::kNone;
  if (port.kernelName == "console") own = SystemTerminal::kConsole;
  if (own != SystemTerminal::kNone) {
    NoteSystemTerminal(port, own);
    SetLastErrorFromErrno(EPERM);
    return INVALID_HANDLE_VALUE;
  }
  const KernelDevice kind = S_ISCHR(checked.st_mode)
                                ? KernelDeviceKind(checked.st_rdev)
                                : KernelDevice::kOther;
  if (kind == KernelDevice::kAbsent) {
    // The node of a device unplugged: as if it were gone with it.
    SetLastErrorFromErrno(NoteRefusedOpen(port, ENOENT));
    return INVALID_HANDLE_VALUE;
  }
  if (kind != KernelDevice::kTerminal) {
    NoteNotProbed(port, NotProbedWhy::kNotATerminal);
    SetLastErrorFromErrno(ENOTTY);
    return INVALID_HANDLE_VALUE;
  }
  // No controlling terminal; no wait for carrier on the open.
  const int fd = open(port.facts.devicePath.c_str(),
                      O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(NoteRefusedOpen(port, errno));
    return INVALID_HANDLE_VALUE;
  }
  // The node may have been replaced between the check and the open: what
  // was opened must be the device that was checked.
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return FailOpen(fd, false, NoteRefusedOpen(port, errno));
  }
  if (!S_ISCHR(status.st_mode) || status.st_rdev != checked.st_rdev) {
    NoteNotProbed(port, NotProbedWhy::kChangedAtOpen);
    return FailOpen(fd, false, ENOTTY);
  }
  // The list's record is of the device it found; one that has gone and
  // come back since (another number) is looked at again.
  if (port.device != status.st_rdev) port = IdentifyPort(name);
  // Share mode 0: no port that another program has open, whatever it took.
  // Only terminals: a device that is none (/dev/null) is no serial port,
  // and nearly every process has it open.
  if (isatty(fd) && PortHeldByOther(port, TerminalDevice(fd), status)) {
    return FailOpen(fd, false, NoteRefusedOpen(port, EBUSY));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return FailOpen(fd, false, NoteRefusedOpen(port, errno));
  }
  // From the first change to the terminal until it is remembered, no
  // signal's handler runs here and RestoreAll waits (terminal_states.h).
  const TerminalsHeld held;
  const bool exclusive = TakeExclusive(fd);
  // A Windows port starts every open with an empty input queue. A terminal
  // that another program keeps open (a modem simulator, a second client of a
  // multiplexer) keeps what arrived while we were away: drop it, so a reply
  // to an earlier open never reads as the answer to this one.
  tcflush(fd, TCIFLUSH);
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleSlot *slot = TakeSlot(&handle);
  if (slot == nullptr) {
    if (exclusive) ioctl(fd, TIOCNXCL);
    close(fd);
    return INVALID_HANDLE_VALUE;  // TakeSlot has set the reason
  }
  // The settings as found, so that the close leaves the port to its next
  // user (a serial console, a program that set it up, the user's own
  // terminal) as it was, not raw at our rate. From here on an ending
  // signal's handler puts the port back too.
  termios found{};
  const bool haveFound = tcgetattr(fd, &found) == 0;
  if (!Remember(fd, haveFound ? &found : nullptr, exclusive,
                CarriesOurOutput(fd))) {
    FreeHandle(handle);
    return FailOpen(fd, exclusive, ENOMEM);
  }
  slot->fd = fd;
  slot->port = std::make_shared<const PortIdentity>(std::move(port));
  PublishSlot(slot, kHandlePort);
  NotePortOpened(*slot->port);
  return handle;
}

const PortIdentity *PortOfHandle(HANDLE handle) {
  if (KindOf(handle) != kHandlePort) return nullptr;
  return SlotOf(handle, kHandlePort)->port.get();
}

void ClosePortDevice(HandleSlot *slot) {
  const TerminalsHeld held;
  Restore(slot->fd);
  Forget(slot->fd);
  close(slot->fd);  // also releases the lock
}

// What the shared layer's reads and writes (port_io.cpp) tell of a port's
// dialogue, as the report words it.
void PortWentAway(const PortIdentity &port, int err) {
  NotePortLost(port, LostWhy::kWentAway, err);
}

void PortStoppedAnswering(const PortIdentity &port) {
  NotePortLost(port, LostWhy::kStoppedAnswering, 0);
}

void PortAnsweredAtTest(const PortIdentity &port) { NotePortAnswers(port); }
