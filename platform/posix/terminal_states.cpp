#include "platform/posix/terminal_states.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/posix/stable_chunks.h"
#include "platform/posix/terminal_device.h"

namespace {

// Held while a terminal changes and while they are all put back. A flag
// (lock-free on every processor, ARMv5 included) rather than a mutex, since
// a signal's handler takes it; it waits with nanosleep, which is
// async-signal-safe. A holder has its signals blocked, so the handler never
// waits for its own thread.
std::atomic_flag Terminals = ATOMIC_FLAG_INIT;

void TakeTerminals() {
  while (Terminals.test_and_set(std::memory_order_acquire)) {
    const timespec pause{0, 100000};  // 0.1 ms
    nanosleep(&pause, nullptr);
  }
}

void LetGoOfTerminals() { Terminals.clear(std::memory_order_release); }

struct TerminalState {
  // Set last when the entry is filled in and cleared first when it is
  // forgotten: the one field a signal handler trusts before the others.
  // The handlers run on the program's own thread; another thread changes
  // entries only while it holds the terminals, which the handler takes
  // before it reads one. On the handler's own thread a sig_atomic_t with
  // signal fences orders it (std::atomic<bool> is not lock-free on every
  // processor the tool is built for: ARMv5 has no exclusive loads).
  volatile sig_atomic_t remembered = 0;
  bool haveFound = false;
  termios found{};
  bool exclusive = false;
  bool carriesOurOutput = false;
  dev_t device = 0;
  // How many descriptors already remembered are on the same terminal.
  int depth = 0;
};

StableChunks<TerminalState> States;
// The largest depth of any entry so far.
volatile sig_atomic_t DeepestNesting = 0;

bool IsRemembered(const TerminalState &state) {
  const bool remembered = state.remembered != 0;
  // The fields read after the flag are not read before it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return remembered;
}

const TerminalState *Remembered(int fd) {
  if (fd < 0) return nullptr;
  const TerminalState *state = States.Find(size_t(fd));
  if (state == nullptr || !IsRemembered(*state)) {
    return nullptr;
  }
  return state;
}

// A change to a terminal from the background would stop the program
// (SIGTTOU). tcgetpgrp fails on a terminal that is not the controlling one
// (a port): no process group has it in the foreground.
bool AnotherGroupsForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group != -1 && group != getpgrp();
}

void PutBack(int fd, const TerminalState &state) {
  // Output still queued (a line held back by flow control) would make the
  // close wait for the driver's closing time, up to half a minute, and the
  // settings would change under it. Nobody will read it: drop it. Not on
  // the terminal our own output goes to: there it is the table that the
  // terminal has not shown yet, and the keys the user typed.
  if (!state.carriesOurOutput) tcflush(fd, TCIOFLUSH);
  if (state.haveFound && !AnotherGroupsForeground(fd)) {
    tcsetattr(fd, TCSANOW, &state.found);
  }
  // TIOCEXCL belongs to the terminal and outlives our descriptor while any
  // other program has it open; left set, it would refuse our own next open
  // of it to an ordinary user.
  if (state.exclusive) ioctl(fd, TIOCNXCL);
}

}  // namespace

bool Remember(int fd, const termios *found, bool exclusive,
              bool carriesOurOutput) {
  if (fd < 0) return false;
  TerminalState *state = States.Make(size_t(fd));
  if (state == nullptr) return false;
  Forget(fd);
  const dev_t device = TerminalDevice(fd);
  int depth = 0;
  if (device != 0) {
    States.ForEach([&](size_t, const TerminalState &other) {
      if (IsRemembered(other) && other.device == device) {
        depth++;
      }
    });
  }
  state->haveFound = found != nullptr;
  if (found != nullptr) state->found = *found;
  state->exclusive = exclusive;
  state->carriesOurOutput = carriesOurOutput;
  state->device = device;
  state->depth = depth;
  if (depth > DeepestNesting) DeepestNesting = depth;
  // Everything written above is seen by a handler that sees the flag.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  state->remembered = 1;
  return true;
}

const termios *FoundSettings(int fd) {
  const TerminalState *state = Remembered(fd);
  return state != nullptr && state->haveFound ? &state->found : nullptr;
}

void Restore(int fd) {
  const TerminalState *state = Remembered(fd);
  if (state != nullptr) PutBack(fd, *state);
}

void Forget(int fd) {
  if (fd < 0) return;
  TerminalState *state = States.Find(size_t(fd));
  if (state == nullptr) return;
  // Out of the handlers' sight before its fields are cleared.
  state->remembered = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  state->haveFound = false;
  state->found = termios{};
  state->exclusive = false;
  state->carriesOurOutput = false;
  state->device = 0;
  state->depth = 0;
}

TerminalsHeld::TerminalsHeld() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before_);
  TakeTerminals();
}

TerminalsHeld::~TerminalsHeld() {
  LetGoOfTerminals();
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

namespace {

void PutBackAll() {
  for (int depth = int(DeepestNesting); depth >= 0; depth--) {
    States.ForEach([depth](size_t fd, const TerminalState &state) {
      if (IsRemembered(state) && state.depth == depth) {
        PutBack(int(fd), state);
      }
    });
  }
}

}  // namespace

void RestoreAll() {
  TakeTerminals();
  PutBackAll();
  LetGoOfTerminals();
}

void RestoreAllForGood() {
  // A signal that comes now waits: its handler would wait for the
  // terminals that this thread keeps. (In a handler the mask is put back at
  // its return, and the signal it raises is delivered then.)
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  TakeTerminals();
  PutBackAll();
}

