// The console's input on Linux: the controlling terminal, /dev/tty, so that a
// redirected standard input plays no part, as CONIN$ on Windows.
//
// Console modes map onto termios: ENABLE_LINE_INPUT is ICANON,
// ENABLE_ECHO_INPUT is ECHO, ENABLE_PROCESSED_INPUT is ISIG. Mode 0 is a raw
// terminal that hands over every key at once, Ctrl+C included as byte 3.
// While the terminal is raw, handlers for the signals that end a program put
// the terminal back first, so that the user's shell is never left raw.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/handles.h"
#include "platform/linux/key_decoder.h"

namespace {

constexpr DWORD kEnableProcessedInput = 0x0001;
constexpr DWORD kEnableLineInput = 0x0002;
constexpr DWORD kEnableEchoInput = 0x0004;
// Set in every mode that GetConsoleMode reports, as on Windows. It keeps a
// saved mode apart from 0, the raw mode, even for a terminal that had line
// input, echo and signals all off to begin with.
constexpr DWORD kEnableExtendedFlags = 0x0080;

constexpr DWORD kErrorHandleEof = 38;  // ERROR_HANDLE_EOF

// How long a lone ESC waits for the rest of a sequence. A terminal sends a
// key's sequence in one go, so the bytes of one key come far closer together.
constexpr int kSequenceWaitMs = 30;

// Bytes read from the terminal but not yet handed out as keys: a read takes
// whatever the terminal has, several keys typed ahead among them.
unsigned char Pending[256];
size_t PendingSize = 0;

// The raw state, shared with the signal handlers.
volatile sig_atomic_t RawActive = 0;
int RawFd = -1;
termios TermiosBeforeRaw;

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof(int);
struct sigaction PreviousActions[kEndingSignalCount];
bool HandlerInstalled[kEndingSignalCount];
bool ExitHookRegistered = false;

void RestoreDispositions() {
  for (int i = 0; i < kEndingSignalCount; i++) {
    if (HandlerInstalled[i]) {
      sigaction(kEndingSignals[i], &PreviousActions[i], nullptr);
      HandlerInstalled[i] = false;
    }
  }
}

// Async-signal-safe: tcsetattr, ioctl, sigaction and raise only. The signal
// is blocked while this runs, so the raise is delivered on return, under the
// disposition that was in force before the terminal went raw. The ports held
// at the prompt are put back as they were found too: the kernel closes them,
// but only we know their settings from before and can clear their exclusive
// flag.
void RestoreAndDie(int signalNumber) {
  RestoreOpenPorts();
  if (RawActive) {
    tcsetattr(RawFd, TCSANOW, &TermiosBeforeRaw);
    RawActive = 0;
  }
  RestoreDispositions();
  raise(signalNumber);
}

void InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RestoreAndDie;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals)
    sigaddset(&action.sa_mask, signalNumber);
  for (int i = 0; i < kEndingSignalCount; i++) {
    if (sigaction(kEndingSignals[i], nullptr, &PreviousActions[i]) != 0)
      continue;
    // An ignored signal ends nothing (nohup, a pipe whose reader is known to
    // go away): leave it ignored.
    if (PreviousActions[i].sa_handler == SIG_IGN) continue;
    HandlerInstalled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

// Puts the terminal into `target` and ends the raw state, if any.
bool LeaveRaw(int fd, const termios &target) {
  if (tcsetattr(fd, TCSANOW, &target) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (RawActive && RawFd == fd) {
    RawActive = 0;
    RestoreDispositions();
  }
  return true;
}

void RestoreAtExit() {
  if (RawActive) LeaveRaw(RawFd, TermiosBeforeRaw);
}

bool EnterRaw(int fd) {
  termios current;
  if (tcgetattr(fd, &current) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  const bool wasRaw = RawActive;
  if (!wasRaw) {
    // What a signal or exit puts back: the terminal as it was before raw.
    TermiosBeforeRaw = current;
    RawFd = fd;
    if (!ExitHookRegistered) ExitHookRegistered = atexit(RestoreAtExit) == 0;
    InstallHandlers();
    // Marked before the change, so that a signal arriving in between
    // restores a state that is merely not yet raw.
    RawActive = 1;
  }
  termios raw = current;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  // Enter arrives as CR; Ctrl+S and Ctrl+Q are keys, not flow control.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on: a line feed still goes out as CR LF.
  // TCSANOW, not TCSAFLUSH: keys typed ahead must not be discarded.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int err = errno;
    if (!wasRaw) {
      RawActive = 0;
      RestoreDispositions();
    }
    SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

DWORD ModeOf(const termios &t) {
  DWORD mode = kEnableExtendedFlags;
  if ((t.c_lflag & ISIG) != 0) mode |= kEnableProcessedInput;
  if ((t.c_lflag & ICANON) != 0) mode |= kEnableLineInput;
  if ((t.c_lflag & ECHO) != 0) mode |= kEnableEchoInput;
  return mode;
}

void TakePending(size_t count) {
  std::memmove(Pending, Pending + count, PendingSize - count);
  PendingSize -= count;
}

}  // namespace

HANDLE OpenConsoleInput() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = NewHandle(kHandleConsole, fd);
  if (handle == INVALID_HANDLE_VALUE) close(fd);
  return handle;
}

void CloseConsoleInput(HandleSlot *slot) {
  if (RawActive && RawFd == slot->fd) LeaveRaw(slot->fd, TermiosBeforeRaw);
  close(slot->fd);
  PendingSize = 0;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
  HandleSlot *slot = SlotOf(console, kHandleConsole);
  if (slot == nullptr) return FALSE;
  if (mode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (tcgetattr(slot->fd, &slot->savedTermios) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  slot->haveSavedTermios = true;
  *mode = ModeOf(slot->savedTermios);
  return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
  HandleSlot *slot = SlotOf(console, kHandleConsole);
  if (slot == nullptr) return FALSE;
  // What was printed before the mode changes belongs to the old mode.
  fflush(stdout);
  if (mode == 0) return EnterRaw(slot->fd) ? TRUE : FALSE;

  termios target;
  if (slot->haveSavedTermios && mode == ModeOf(slot->savedTermios)) {
    target = slot->savedTermios;  // the mode GetConsoleMode reported: exactly
  } else {
    if (RawActive && RawFd == slot->fd) {
      target = TermiosBeforeRaw;
    } else if (tcgetattr(slot->fd, &target) != 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    const tcflag_t bits[] = {ISIG, ICANON, ECHO};
    const DWORD flags[] = {kEnableProcessedInput, kEnableLineInput,
                           kEnableEchoInput};
    for (int i = 0; i < 3; i++) {
      if ((mode & flags[i]) != 0) {
        target.c_lflag |= bits[i];
      } else {
        target.c_lflag &= ~bits[i];
      }
    }
  }
  return LeaveRaw(slot->fd, target) ? TRUE : FALSE;
}

BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD buffer, DWORD length,
                       LPDWORD read) {
  // Everything printed must be on the screen before the wait for a key.
  fflush(stdout);
  HandleSlot *slot = SlotOf(console, kHandleConsole);
  if (slot == nullptr) return FALSE;
  if (buffer == nullptr || read == nullptr || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *read = 0;
  for (;;) {
    if (PendingSize > 0) {
      size_t used = DecodeKey(Pending, PendingSize, true, buffer);
      if (used == 0) {
        // The start of a sequence: wait briefly for the rest of it.
        pollfd waiter{slot->fd, POLLIN, 0};
        const int ready = poll(&waiter, 1, kSequenceWaitMs);
        if (ready < 0) {
          if (errno == EINTR) continue;
          SetLastErrorFromErrno(errno);
          return FALSE;
        }
        if (ready == 0) used = DecodeKey(Pending, PendingSize, false, buffer);
      }
      if (used > 0) {
        TakePending(used);
        *read = 1;
        return TRUE;
      }
    }
    const ssize_t n =
        ::read(slot->fd, Pending + PendingSize, sizeof Pending - PendingSize);
    if (n > 0) {
      PendingSize += static_cast<size_t>(n);
    } else if (n == 0) {
      // End of file: the terminal has hung up. Failing here, not retrying,
      // is what keeps a dead terminal from turning into a busy loop.
      SetLastError(kErrorHandleEof);
      return FALSE;
    } else if (errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
  }
}
