// The console's input on POSIX: the controlling terminal, /dev/tty, so that
// a redirected standard input plays no part, as CONIN$ on Windows.
//
// Console modes map onto termios: ENABLE_LINE_INPUT is ICANON,
// ENABLE_ECHO_INPUT is ECHO, ENABLE_PROCESSED_INPUT is ISIG. Mode 0 is a raw
// terminal that hands over every key at once, Ctrl+C included as byte 3.
// From the start of the tool to its end the terminal is quiet (no echo, no
// line editing, signals on), so that keys typed during a scan never show up
// between the table's rows. Each change is remembered first in
// terminal_states.h, so that every way out puts the terminal back (the
// side's program life: Linux's program_life.h), and Ctrl+Z hands it back
// until fg.
#include "platform/posix/console_input.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/console_output.h"
#include "platform/posix/descriptor_wait.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/scan_hooks.h"
#include "platform/posix/terminal_states.h"

namespace {

constexpr DWORD kEnableProcessedInput = 0x0001;
constexpr DWORD kEnableLineInput = 0x0002;
constexpr DWORD kEnableEchoInput = 0x0004;
// Set in every mode that GetConsoleMode reports, as on Windows. It keeps a
// saved mode apart from 0, the raw mode, even for a terminal that had line
// input, echo and signals all off to begin with.
constexpr DWORD kEnableExtendedFlags = 0x0080;

// How long a lone ESC waits for the rest of a sequence. A terminal sends a
// key's sequence in one go, so the bytes of one key come far closer together.
constexpr int kSequenceWaitMs = 30;

// Bytes read from the terminal but not yet handed out as keys: a read takes
// whatever the terminal has, several keys typed ahead among them.
unsigned char Pending[256];
size_t PendingSize = 0;

// What this program has done to the terminal, for the Ctrl+Z and fg
// handlers (the side's: Linux's program_life.cpp). The quiet state lasts
// from StartQuietConsole to the end of the program, on a descriptor of its
// own: no echo and no line editing, so that keys typed during a scan wait
// unseen and unchanged, as in a Windows console's input buffer, while
// signals stay on. The raw state lasts for a key read, on the console
// handle's descriptor. The settings each found are remembered in
// terminal_states.h; each mode is made from those again when the terminal
// is taken back after fg.
volatile sig_atomic_t QuietActive = 0;
int QuietFd = -1;
volatile sig_atomic_t RawActive = 0;
int RawFd = -1;

// The terminal belongs to our process group now: a change from the
// background would stop the program (SIGTTOU), and the terminal is the
// shell's then.
bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

// The quiet mode, from the terminal as found at the start.
termios QuietOf(const termios &found) {
  termios quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  return quiet;
}

// The raw mode of a key read, from the terminal as it was before it.
termios RawOf(const termios &current) {
  termios raw = current;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  // Enter arrives as CR; Ctrl+S and Ctrl+Q are keys, not flow control.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on: a line feed still goes out as CR LF.
  return raw;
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
  if (wasRaw) Forget(fd);
  return true;
}

bool EnterRaw(int fd) {
  termios current;
  if (tcgetattr(fd, &current) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  const bool wasRaw = RawActive;
  if (!wasRaw) {
    // What a signal or the exit puts back: the terminal as it was before raw.
    if (!Remember(fd, &current, false, true)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    RawFd = fd;
    RawActive = 1;
  }
  // TCSANOW, not TCSAFLUSH: keys typed ahead must not be discarded.
  const termios raw = RawOf(current);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int err = errno;
    if (!wasRaw) {
      RawActive = 0;
      Forget(fd);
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
  if (tcgetattr(fd, &found) != 0 || !Remember(fd, &found, false, true)) {
    close(fd);
    return;
  }
  QuietFd = fd;  // kept to the end
  QuietActive = 1;
  // Now; or, started in the background, at fg.
  TakeConsoleAgain();
}

void HandBackConsole() {
  // The outermost state: the terminal as found at the start, or before raw.
  if (QuietActive) {
    Restore(QuietFd);
  } else if (RawActive) {
    Restore(RawFd);
  }
}

void TakeConsoleAgain() {
  const int fd = RawActive ? RawFd : QuietActive ? QuietFd : -1;
  const termios *found = FoundSettings(fd);
  if (found == nullptr || !InForeground(fd)) return;
  const termios mode = RawActive ? RawOf(*found) : QuietOf(*found);
  tcsetattr(fd, TCSANOW, &mode);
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
  const termios *beforeRaw = FoundSettings(slot->fd);
  if (RawActive && RawFd == slot->fd && beforeRaw != nullptr) {
    const termios target = *beforeRaw;
    LeaveRaw(slot->fd, target);
  }
  Forget(slot->fd);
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
  termios current;
  if (tcgetattr(slot->fd, &current) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  *mode = ModeOf(current);
  return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
  HandleSlot *slot = SlotOf(console, kHandleConsole);
  if (slot == nullptr) return FALSE;
  // What was printed before the mode changes belongs to the old mode.
  FlushStandardOutput();
  if (mode == 0) return EnterRaw(slot->fd) ? TRUE : FALSE;

  // From raw, the terminal as it was before raw: the mode that GetConsoleMode
  // reported then comes back exactly. Otherwise the terminal as it is.
  termios target;
  const termios *beforeRaw =
      RawActive && RawFd == slot->fd ? FoundSettings(slot->fd) : nullptr;
  if (beforeRaw != nullptr) {
    target = *beforeRaw;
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
  return LeaveRaw(slot->fd, target) ? TRUE : FALSE;
}

BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD buffer, DWORD length,
                       LPDWORD read) {
  // Everything printed must be on the screen before the wait for a key.
  // The table is out: the scan ends, and below it come the reasons why its
  // ports are missing or unavailable (scan_hooks.h: the side tells them).
  FlushStandardOutput();
  EndScan();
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
        const IoWait ready =
            WaitForDescriptor(slot->fd, WaitFor::kReading, kSequenceWaitMs);
        if (ready == kIoInterrupted) continue;
        if (ready == kIoFailed) {
          SetLastErrorFromErrno(errno);
          return FALSE;
        }
        if (ready == kIoTimeout) {
          used = DecodeKey(Pending, PendingSize, false, buffer);
        }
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
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    } else if (errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
  }
}
