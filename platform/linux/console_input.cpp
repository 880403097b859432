// The console's input on Linux: the controlling terminal, /dev/tty, so that a
// redirected standard input plays no part, as CONIN$ on Windows.
//
// Console modes map onto termios: ENABLE_LINE_INPUT is ICANON,
// ENABLE_ECHO_INPUT is ECHO, ENABLE_PROCESSED_INPUT is ISIG. Mode 0 is a raw
// terminal that hands over every key at once, Ctrl+C included as byte 3.
// From the start of the tool to its end the terminal is quiet (no echo, no
// line editing, signals on), so that keys typed during a scan never show up
// between the table's rows. While the terminal is quiet or raw, handlers for
// the signals that end a program put it back first, so that the user's shell
// is never left quiet or raw, and Ctrl+Z hands it back until fg.
#include "platform/linux/console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/errors.h"
#include "platform/linux/handles.h"
#include "platform/linux/key_decoder.h"
#include "platform/linux/port_reasons.h"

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

// The terminal's states, shared with the signal handlers. The quiet state
// lasts from StartQuietConsole to the end of the program: no echo and no line
// editing, so that keys typed during a scan wait unseen and unchanged, as in
// a Windows console's input buffer, while signals stay on. The raw state
// lasts for a key read. Each keeps the mode it found and the mode it sets,
// so that a handler can put the terminal back when the program ends, hand
// it to the shell at Ctrl+Z and take it again after fg.
volatile sig_atomic_t QuietActive = 0;
int QuietFd = -1;
termios TermiosAtStart;
termios QuietMode;

volatile sig_atomic_t RawActive = 0;
int RawFd = -1;
termios TermiosBeforeRaw;
termios RawMode;

// A mode of ours may be on the terminal: putting back is due. Set before
// each change, so that a signal arriving in between restores a state that is
// merely not yet changed; cleared only when the terminal is handed back.
volatile sig_atomic_t TerminalOurs = 0;

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
// Each handled signal: the ending ones, then Ctrl+Z's and fg's.
constexpr int kHandledSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof(int);
struct sigaction PreviousActions[kHandledCount];
bool HandlerInstalled[kHandledCount];
bool HandlersHeld = false;
bool ExitHookRegistered = false;

void RestoreDispositions() {
  for (int i = 0; i < kHandledCount; i++) {
    if (HandlerInstalled[i]) {
      sigaction(kHandledSignals[i], &PreviousActions[i], nullptr);
      HandlerInstalled[i] = false;
    }
  }
  HandlersHeld = false;
}

// The terminal belongs to our process group now: a change from the
// background would stop the program (SIGTTOU), and the terminal is the
// shell's then.
bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

// Puts back the mode the terminal had before we changed it. Async-signal-safe.
void HandBackTerminal() {
  if (!TerminalOurs) return;
  const int fd = QuietActive ? QuietFd : RawFd;
  const termios &found = QuietActive ? TermiosAtStart : TermiosBeforeRaw;
  if (fd >= 0 && InForeground(fd)) tcsetattr(fd, TCSANOW, &found);
  TerminalOurs = 0;
}

// Puts our mode of the moment on the terminal (again), when it is ours to
// change. Async-signal-safe.
void TakeTerminal() {
  const int fd = RawActive ? RawFd : QuietActive ? QuietFd : -1;
  if (fd < 0 || !InForeground(fd)) return;
  TerminalOurs = 1;
  tcsetattr(fd, TCSANOW, RawActive ? &RawMode : &QuietMode);
}

// Async-signal-safe: tcsetattr, ioctl, sigaction and raise only. The signal
// is blocked while this runs, so the raise is delivered on return, under the
// disposition that was in force before our handlers. The ports held are put
// back as they were found too: the kernel closes them, but only we know
// their settings from before and can clear their exclusive flag.
void RestoreAndDie(int signalNumber) {
  RestoreOpenPorts();
  HandBackTerminal();
  RawActive = 0;
  QuietActive = 0;
  RestoreDispositions();
  raise(signalNumber);
}

// Ctrl+Z: the shell gets the terminal as it was, and the program stops as
// it would without the handler. Async-signal-safe: tcsetattr, sigaction,
// sigprocmask and kill only.
void HandBackAndStop(int) {
  const int savedErrno = errno;
  HandBackTerminal();
  struct sigaction stop;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  // Delivered before kill returns, being unblocked: stopped here until
  // SIGCONT.
  kill(getpid(), SIGTSTP);
  sigprocmask(SIG_BLOCK, &suspend, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // Also when nothing stopped (an orphaned process group ignores SIGTSTP).
  TakeTerminal();
  errno = savedErrno;
}

// fg, or any continue: the shell has set its own mode meanwhile.
// Async-signal-safe.
void TakeTerminalAgain(int) {
  const int savedErrno = errno;
  TakeTerminal();
  errno = savedErrno;
}

// Installs the handlers once; they stay while the quiet or the raw state
// lasts.
void InstallHandlers() {
  if (HandlersHeld) return;
  HandlersHeld = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals)
    sigaddset(&action.sa_mask, signalNumber);
  // Reads and waits carry on after Ctrl+Z and fg.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kHandledCount; i++) {
    const int signalNumber = kHandledSignals[i];
    if (sigaction(signalNumber, nullptr, &PreviousActions[i]) != 0) continue;
    // An ignored signal ends nothing (nohup, a pipe whose reader is known to
    // go away) and stops nothing (a shell without job control): leave it
    // ignored.
    if (PreviousActions[i].sa_handler == SIG_IGN) continue;
    action.sa_handler = signalNumber == SIGTSTP   ? HandBackAndStop
                        : signalNumber == SIGCONT ? TakeTerminalAgain
                                                  : RestoreAndDie;
    if (signalNumber != SIGTSTP && signalNumber != SIGCONT) {
      // An ending signal's handler is not to be interrupted by Ctrl+Z's.
      sigaddset(&action.sa_mask, SIGTSTP);
      sigaddset(&action.sa_mask, SIGCONT);
    } else {
      sigdelset(&action.sa_mask, SIGTSTP);
      sigdelset(&action.sa_mask, SIGCONT);
    }
    HandlerInstalled[i] = sigaction(signalNumber, &action, nullptr) == 0;
  }
}

// Puts the terminal into `target` and ends the raw state, if any.
bool LeaveRaw(int fd, const termios &target) {
  const bool wasRaw = RawActive && RawFd == fd;
  // Ended first: a signal from here on restores or retakes the quiet state.
  if (wasRaw) RawActive = 0;
  if (tcsetattr(fd, TCSANOW, &target) != 0) {
    if (wasRaw) RawActive = 1;
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (wasRaw && !QuietActive) {
    TerminalOurs = 0;
    RestoreDispositions();
  }
  return true;
}

void RestoreAtExit() {
  if (RawActive) LeaveRaw(RawFd, TermiosBeforeRaw);
  if (QuietActive) {
    HandBackTerminal();
    QuietActive = 0;
  }
}

void RegisterExitHook() {
  if (!ExitHookRegistered) ExitHookRegistered = atexit(RestoreAtExit) == 0;
}

bool EnterRaw(int fd) {
  termios current;
  if (tcgetattr(fd, &current) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  termios raw = current;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  // Enter arrives as CR; Ctrl+S and Ctrl+Q are keys, not flow control.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on: a line feed still goes out as CR LF.
  const bool wasRaw = RawActive;
  const bool hadHandlers = HandlersHeld;
  if (!wasRaw) {
    // What a signal or exit puts back: the terminal as it was before raw.
    TermiosBeforeRaw = current;
    RawFd = fd;
    RawMode = raw;
    RegisterExitHook();
    InstallHandlers();
    RawActive = 1;
  }
  TerminalOurs = 1;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must not be discarded.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int err = errno;
    if (!wasRaw) {
      RawActive = 0;
      if (!hadHandlers) RestoreDispositions();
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

void StartQuietConsole() {
  if (QuietActive) return;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // no terminal: nothing to keep quiet
  termios found;
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    return;
  }
  TermiosAtStart = found;
  QuietMode = found;
  QuietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  QuietMode.c_cc[VMIN] = 1;
  QuietMode.c_cc[VTIME] = 0;
  QuietFd = fd;  // kept to the end
  RegisterExitHook();
  InstallHandlers();
  QuietActive = 1;
  // Now; or, started in the background, at fg.
  TakeTerminal();
}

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
  // Everything printed must be on the screen before the wait for a key;
  // below the table, why its ports are missing or unavailable.
  fflush(stdout);
  ReportPortReasons();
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
