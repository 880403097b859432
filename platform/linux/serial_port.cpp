// Serial ports on Linux: terminal devices below /dev, driven through termios
// and poll so that they behave as the tool expects a Windows port to.
//
// A port is held exclusively while open, as share mode 0 holds it on
// Windows: a port that another program has open is refused
// (port_holders.h); an advisory lock keeps out our own second open and every
// program that locks ports the same way (root included), and TIOCEXCL keeps
// out ordinary users' opens of any program.
//
// The descriptor stays non-blocking for its whole life; ReadFile and
// WriteFile wait with poll, within the handle's time-outs (read_write_loops.h).
//
// A port whose modem answers the AT test is noted for the report, which
// names the port's lasting names (port_report.h). The layer learns it from
// the bytes that cross it: a read after a write of the AT test that
// brought its answer (platform/at_test.h) is exactly the reply whose answer
// the row shows, since the probe reads one reply per command and looks for
// the answer in its text up to the first zero byte. Nothing of the tool's
// own records is read from down here.
#include "platform/linux/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/at_test.h"
#include "platform/linux/below_dev.h"
#include "platform/linux/kernel_terminal.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_report.h"
#include "platform/posix/console_output.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/read_write_loops.h"
#include "platform/posix/settings_readback.h"
#include "platform/posix/terminal_device.h"
#include "platform/posix/terminal_states.h"

namespace {

struct RateCode {
  DWORD rate;
  speed_t code;
};

// The rates termios has a code for; no custom rates.
constexpr RateCode kRates[] = {
    {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},
    {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOfRate(DWORD rate, speed_t *code) {
  for (const RateCode &entry : kRates) {
    if (entry.rate == rate) {
      *code = entry.code;
      return true;
    }
  }
  return false;
}

// 0 for B0 (hang up) or a code outside the table.
DWORD RateOfSpeed(speed_t code) {
  for (const RateCode &entry : kRates) {
    if (entry.code == code) return entry.rate;
  }
  return 0;
}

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
// probed as a port (SMSPROBE_PORTS=tty). Its output queue then holds the
// table on its way to the screen, not a modem's unsent line.
bool CarriesOurOutput(int fd) {
  const dev_t port = TerminalDevice(fd);
  if (port == 0) return false;
  return TerminalDevice(StandardOutputDescriptor()) == port ||
         TerminalDevice(STDERR_FILENO) == port;
}

HandleSlot *PortSlot(HANDLE handle) { return SlotOf(handle, kHandlePort); }

bool IsAtTest(LPCVOID buffer, DWORD count) {
  return buffer != nullptr && count == sizeof kAtTest - 1 &&
         std::memcmp(buffer, kAtTest, count) == 0;
}

// Whether the COUNT bytes at BYTES, as text up to the first zero byte,
// hold the answer.
bool HoldsAtAnswer(const char *bytes, DWORD count) {
  const size_t length = strnlen(bytes, count);
  const size_t want = sizeof kAtAnswer - 1;
  for (size_t i = 0; i + want <= length; i++) {
    if (std::memcmp(bytes + i, kAtAnswer, want) == 0) return true;
  }
  return false;
}

// DTR and RTS as the DCB asks: raised or dropped. RTS as the handshake is
// CRTSCTS's, the kernel's to move; DTR as the handshake, which termios
// cannot do, leaves DTR raised. A line without modem control lines (a pty)
// refuses the calls, which changes nothing.
void SetModemLines(int fd, const DCB &dcb) {
  int raise = 0;
  int drop = 0;
  (dcb.fDtrControl == DTR_CONTROL_DISABLE ? drop : raise) |= TIOCM_DTR;
  if (dcb.fRtsControl == RTS_CONTROL_DISABLE) {
    drop |= TIOCM_RTS;
  } else if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
    raise |= TIOCM_RTS;
  }
  if (raise != 0) ioctl(fd, TIOCMBIS, &raise);
  if (drop != 0) ioctl(fd, TIOCMBIC, &drop);
}

// RunReadLoop or RunWriteLoop, which differ only in the constness of the
// buffer.
template <typename Buffer>
using PortLoop = int (*)(LoopIo &, const COMMTIMEOUTS &, Buffer, DWORD,
                         DWORD *);

// What ReadFile and WriteFile share: the count out-parameter zeroed first,
// the handle and the buffer checked, the loop run on the port's descriptor
// under the handle's time-outs, the bytes it moved counted even when it
// failed, and its errno as the last error.
template <typename Buffer>
BOOL RunOnPort(PortLoop<Buffer> loop, HANDLE handle, Buffer buffer, DWORD count,
               LPDWORD done) {
  if (done != nullptr) *done = 0;
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DescriptorIo io(slot->fd);
  DWORD moved = 0;
  const int err = loop(io, slot->timeouts, buffer, count, &moved);
  if (done != nullptr) *done = moved;
  if (err != 0) {
    // The device gone (unplugged, reset, its pty's master closed): its row
    // shows what came before, which the report says.
    if (err == EIO || err == ENXIO || err == ENODEV) {
      NotePortLost(slot->port, LostWhy::kWentAway, err);
    }
    SetLastErrorFromErrno(err);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HANDLE OpenPortDevice(const char *name) {
  if (!NameStaysInDev(name)) {
    NoteNameOutsideDev(name);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  PortIdentity port = PortToOpen(name);
  // Only a terminal is opened, and that is known before the open: opening
  // and writing other devices has effects (kernel_terminal.h). A plain file
  // or a FIFO that happens to sit below /dev is no device at all.
  struct stat checked {};
  if (stat(port.openedPath.c_str(), &checked) != 0) {
    SetLastErrorFromErrno(NoteRefusedOpen(port, errno));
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
  const int fd =
      open(port.openedPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
  slot->port = std::move(port);
  PublishSlot(slot, kHandlePort);
  NotePortOpened(slot->port);
  return handle;
}

const PortIdentity *PortOfHandle(HANDLE handle) {
  if (KindOf(handle) != kHandlePort) return nullptr;
  return &SlotOf(handle, kHandlePort)->port;
}

void ClosePortDevice(HandleSlot *slot) {
  const TerminalsHeld held;
  Restore(slot->fd);
  Forget(slot->fd);
  close(slot->fd);  // also releases the lock
}

BOOL GetCommState(HANDLE handle, LPDCB dcb) {
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios mode{};
  if (tcgetattr(slot->fd, &mode) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::memset(dcb, 0, sizeof *dcb);
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = RateOfSpeed(cfgetospeed(&mode));
  dcb->fBinary = 1;
  dcb->fParity = (mode.c_iflag & INPCK) != 0;
  const bool hardwareFlow = (mode.c_cflag & CRTSCTS) != 0;
  // DTR and RTS as the port has them now. A line without modem control
  // lines (a pty) has them as the kernel leaves them at the open: on.
  int lines = 0;
  const bool haveLines = ioctl(slot->fd, TIOCMGET, &lines) == 0;
  const bool dtrOn = !haveLines || (lines & TIOCM_DTR) != 0;
  const bool rtsOn = !haveLines || (lines & TIOCM_RTS) != 0;
  dcb->fOutxCtsFlow = hardwareFlow;
  if (hardwareFlow) {
    dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else {
    dcb->fRtsControl = rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  }
  dcb->fDtrControl = dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb->fOutX = (mode.c_iflag & IXON) != 0;
  dcb->fInX = (mode.c_iflag & IXOFF) != 0;
  switch (mode.c_cflag & CSIZE) {
    case CS5:
      dcb->ByteSize = 5;
      break;
    case CS6:
      dcb->ByteSize = 6;
      break;
    case CS7:
      dcb->ByteSize = 7;
      break;
    default:
      dcb->ByteSize = 8;
      break;
  }
  if ((mode.c_cflag & PARENB) == 0) {
    dcb->Parity = NOPARITY;
  } else if (mode.c_cflag & CMSPAR) {
    dcb->Parity = (mode.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  } else {
    dcb->Parity = (mode.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  }
  if ((mode.c_cflag & CSTOPB) == 0) {
    dcb->StopBits = ONESTOPBIT;
  } else {
    // Two stop bits with five data bits are one and a half on the wire.
    dcb->StopBits = dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  }
  dcb->XonChar = static_cast<char>(mode.c_cc[VSTART]);
  dcb->XoffChar = static_cast<char>(mode.c_cc[VSTOP]);
  return TRUE;
}

BOOL SetCommState(HANDLE handle, LPDCB dcb) {
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  speed_t speed = B0;
  tcflag_t size = 0;
  switch (dcb->ByteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      break;
  }
  const bool stopBitsValid =
      dcb->StopBits == ONESTOPBIT || dcb->StopBits == TWOSTOPBITS ||
      (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize == 5);
  if (!SpeedOfRate(dcb->BaudRate, &speed) || size == 0 ||
      dcb->Parity > SPACEPARITY || !stopBitsValid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios mode{};
  if (tcgetattr(slot->fd, &mode) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const termios before = mode;

  // A Windows port has no line discipline: every byte passes unchanged both
  // ways, and nothing on the line raises a signal.
  mode.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR |
                ICRNL | IUCLC | IXANY | IMAXBEL | IXON | IXOFF | INPCK);
  mode.c_oflag &= ~tcflag_t(OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET);
  mode.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                            ECHOKE | ICANON | ISIG | IEXTEN);
  // Reads wait in poll, not in the driver.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;

  if (dcb->fParity) mode.c_iflag |= INPCK;
  if (dcb->fOutX) mode.c_iflag |= IXON;
  if (dcb->fInX) mode.c_iflag |= IXOFF;
  mode.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
  mode.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);

  mode.c_cflag &=
      ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  mode.c_cflag |= size | CREAD | CLOCAL;  // receiver on; modem lines ignored
  switch (dcb->Parity) {
    case ODDPARITY:
      mode.c_cflag |= PARENB | PARODD;
      break;
    case EVENPARITY:
      mode.c_cflag |= PARENB;
      break;
    case MARKPARITY:
      mode.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      mode.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (dcb->StopBits != ONESTOPBIT) mode.c_cflag |= CSTOPB;
  if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) {
    mode.c_cflag |= CRTSCTS;
  }
  cfsetispeed(&mode, speed);
  cfsetospeed(&mode, speed);

  const TerminalsHeld held;
  if (tcsetattr(slot->fd, TCSANOW, &mode) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // tcsetattr succeeds when the driver took any part of the settings; only
  // the read-back shows whether it runs at the rate and frame asked for, or
  // has no line settings at all (settings_readback.h).
  termios applied{};
  if (tcgetattr(slot->fd, &applied) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!LineTookSettings(before, mode, applied)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetModemLines(slot->fd, *dcb);
  return TRUE;
}

BOOL SetupComm(HANDLE handle, DWORD, DWORD) {
  // The kernel sizes a terminal's queues itself; there is nothing to set.
  return PortSlot(handle) != nullptr ? TRUE : FALSE;
}

BOOL SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (timeouts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  slot->timeouts = *timeouts;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED) {
  const BOOL ok = RunOnPort(RunWriteLoop, handle, buffer, toWrite, written);
  // Whether or not it went out: the probe reads a reply all the same.
  HandleSlot *slot = KindOf(handle) == kHandlePort ? PortSlot(handle) : nullptr;
  if (slot != nullptr) slot->lastWriteWasAtTest = IsAtTest(buffer, toWrite);
  return ok;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD received,
              LPOVERLAPPED) {
  DWORD got = 0;
  const BOOL ok = RunOnPort(RunReadLoop, handle, buffer, toRead, &got);
  if (received != nullptr) *received = got;
  // The bytes count as read even when the read then failed (a hang-up):
  // the probe judges them.
  HandleSlot *slot = KindOf(handle) == kHandlePort ? PortSlot(handle) : nullptr;
  if (slot == nullptr) return ok;
  if (slot->lastWriteWasAtTest && got > 0 &&
      HoldsAtAnswer(static_cast<const char *>(buffer), got)) {
    NotePortAnswers(slot->port);
  }
  // The probe reads one reply to each command: a port that answered one and
  // then gives nothing to the next stopped answering, and its row (a SIM
  // "not read", no signal) would otherwise read as the card's fault.
  if (got > 0) {
    slot->heardSome = true;
  } else if (ok && toRead > 0 && slot->heardSome) {
    NotePortLost(slot->port, LostWhy::kStoppedAnswering, 0);
  }
  return ok;
}
