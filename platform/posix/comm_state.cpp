// A port's line settings on POSIX: the DCB of GetCommState and SetCommState
// mapped onto termios and the modem control lines, for the ports that a
// side opened (port_side.h). A Windows port has no line discipline, so the
// settings SetCommState makes are raw both ways, whatever the DCB says;
// what the DCB chooses is the rate, the frame, the flow control and DTR and
// RTS. Whether the driver took them is judged from the settings read back
// (settings_readback.h).
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/settings_readback.h"
#include "platform/posix/terminal_states.h"

namespace {

struct RateCode {
  DWORD rate;
  speed_t code;
};

// The rates termios has a code for; no custom rates. POSIX names those up
// to 38400; the rest are in each system's termios where it has them (Linux
// has every one, macOS none above 230400).
constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B4000000  // Linux's rates between and beyond those
    {500000, B500000},   {576000, B576000},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
#endif
};

// What not every termios has: mapping letters to upper or lower case on
// the way in and out (Linux's IUCLC and OLCUC, which POSIX dropped). A
// Windows port maps nothing, so where they exist they are cleared.
#ifdef IUCLC
constexpr tcflag_t kInputToLowerCase = IUCLC;
#else
constexpr tcflag_t kInputToLowerCase = 0;
#endif
#ifdef OLCUC
constexpr tcflag_t kOutputToUpperCase = OLCUC;
#else
constexpr tcflag_t kOutputToUpperCase = 0;
#endif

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

HandleSlot *PortSlot(HANDLE handle) { return SlotOf(handle, kHandlePort); }

}  // namespace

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
  } else if ((mode.c_cflag & kStickParity) != 0) {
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
  // Mark and space parity only where termios has them (kStickParity).
  const bool parityValid =
      dcb->Parity <= EVENPARITY ||
      (dcb->Parity <= SPACEPARITY && kStickParity != 0);
  if (!SpeedOfRate(dcb->BaudRate, &speed) || size == 0 || !parityValid ||
      !stopBitsValid) {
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
                ICRNL | kInputToLowerCase | IXANY | IMAXBEL | IXON | IXOFF |
                INPCK);
  mode.c_oflag &= ~tcflag_t(OPOST | kOutputToUpperCase | ONLCR | OCRNL |
                            ONOCR | ONLRET);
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
      ~tcflag_t(CSIZE | PARENB | PARODD | kStickParity | CSTOPB | CRTSCTS);
  mode.c_cflag |= size | CREAD | CLOCAL;  // receiver on; modem lines ignored
  switch (dcb->Parity) {
    case ODDPARITY:
      mode.c_cflag |= PARENB | PARODD;
      break;
    case EVENPARITY:
      mode.c_cflag |= PARENB;
      break;
    case MARKPARITY:
      mode.c_cflag |= PARENB | kStickParity | PARODD;
      break;
    case SPACEPARITY:
      mode.c_cflag |= PARENB | kStickParity;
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
