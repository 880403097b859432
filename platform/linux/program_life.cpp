#include "platform/linux/program_life.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exit_status.h"
#include "platform/linux/bounded_read.h"
#include "platform/linux/port_report.h"
#include "platform/posix/console_input.h"
#include "platform/posix/console_output.h"
#include "platform/posix/terminal_states.h"

namespace {

// What the handler of a signal does.
enum SignalRole {
  kEnds,       // every terminal put back, then death by the same signal
  kStops,      // Ctrl+Z: the console handed back, then stopped
  kContinues,  // fg, or any continue: the console taken again
};

struct HandledSignal {
  int number;
  SignalRole role;
};

// Every signal this program handles, and how: those that end a program
// (handled with or without a terminal), then Ctrl+Z's and fg's.
constexpr HandledSignal kHandledSignals[] = {
    {SIGHUP, kEnds},
    {SIGINT, kEnds},
    {SIGQUIT, kEnds},
    {SIGTERM, kEnds},
    {SIGPIPE, kEnds},
    {SIGALRM, kEnds},
    {SIGUSR1, kEnds},
    {SIGUSR2, kEnds},
    // Job control: Ctrl+Z, fg.
    {SIGTSTP, kStops},
    {SIGCONT, kContinues},
};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof(HandledSignal);
struct sigaction PreviousActions[kHandledCount];
bool HandlerInstalled[kHandledCount];
bool Started = false;

void RestoreDispositions() {
  for (int i = 0; i < kHandledCount; i++) {
    if (HandlerInstalled[i]) {
      sigaction(kHandledSignals[i].number, &PreviousActions[i], nullptr);
      HandlerInstalled[i] = false;
    }
  }
}

// Async-signal-safe: tcflush, tcsetattr, ioctl, sigaction and raise only.
// The signal is blocked while this runs, so the raise is delivered on
// return, under the disposition that was in force before our handlers. The
// kernel closes the ports, but only this program knows their settings from
// before and can clear their exclusive flag.
void RestoreAndDie(int signalNumber) {
  RestoreAllForGood();
  RestoreDispositions();
  raise(signalNumber);
}

// Ctrl+Z: the shell gets the terminal as it was, and the program stops as
// it would without the handler. Async-signal-safe: tcsetattr, sigaction,
// sigprocmask and kill only.
void HandBackAndStop(int) {
  const int savedErrno = errno;
  HandBackConsole();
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
  TakeConsoleAgain();
  errno = savedErrno;
}

// fg, or any continue: the shell has set its own mode meanwhile.
// Async-signal-safe.
void TakeConsoleAfterContinue(int) {
  const int savedErrno = errno;
  TakeConsoleAgain();
  errno = savedErrno;
}

void InstallHandlers() {
  // While any handler runs, the ending signals wait.
  sigset_t endingSignals;
  sigemptyset(&endingSignals);
  for (const HandledSignal &handled : kHandledSignals) {
    if (handled.role == kEnds) sigaddset(&endingSignals, handled.number);
  }
  for (int i = 0; i < kHandledCount; i++) {
    const HandledSignal &handled = kHandledSignals[i];
    if (sigaction(handled.number, nullptr, &PreviousActions[i]) != 0) continue;
    // An ignored signal ends nothing (nohup, a pipe whose reader is known to
    // go away) and stops nothing (a shell without job control): leave it
    // ignored.
    if (PreviousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_mask = endingSignals;
    // Reads and waits carry on after Ctrl+Z and fg.
    action.sa_flags = SA_RESTART;
    switch (handled.role) {
      case kEnds:
        action.sa_handler = RestoreAndDie;
        // An ending signal's handler is not to be interrupted by Ctrl+Z's.
        sigaddset(&action.sa_mask, SIGTSTP);
        sigaddset(&action.sa_mask, SIGCONT);
        break;
      case kStops:
        action.sa_handler = HandBackAndStop;
        break;
      case kContinues:
        action.sa_handler = TakeConsoleAfterContinue;
        break;
    }
    HandlerInstalled[i] = sigaction(handled.number, &action, nullptr) == 0;
  }
}

// The exit routine: the reasons no prompt has told (a run without a
// terminal has no prompt), then every terminal put back.
void EndProgram() {
  WritePortReport();
  RestoreAllForGood();
}

// The start-up cannot go on safely: a standard descriptor stays closed, and
// the next open (a port's) would take it. Told on standard error if it is
// there, and the program ends with status 3, as when its output cannot be
// written, before any port is touched.
[[noreturn]] void RefuseToStart(int fd, int err) {
  fprintf(stderr,
          "smsprobe: descriptor %d is closed and could not be held on "
          "/dev/null: %s\n",
          fd, strerror(err));
  fflush(stderr);
  _exit(kStatusWriteError);
}

}  // namespace

void StartProgram() {
  if (Started) return;
  Started = true;
  int unheld = 0;
  int err = HoldClosedStandardDescriptors(&unheld);
  RaiseDescriptorLimit();
  // A soft limit on descriptors below 3 stops the hold; raised, it may not,
  // so the hold is tried once more. Whatever stops it still (no /dev/null, a
  // full file table) ends the program here.
  if (err != 0) err = HoldClosedStandardDescriptors(&unheld);
  if (err != 0) RefuseToStart(unheld, err);
  InstallOutputConverter();
  SendOutputByLines();
  InstallHandlers();
  atexit(EndProgram);
  StartQuietConsole();
}

void SendOutputByLines() {
  // Whatever is behind stdout (the converter's pipe or the real output),
  // before anything is printed on it.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
    return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  // An unlimited hard limit is more than the kernel hands out: its ceiling
  // is fs.nr_open.
  std::string ceiling;
  if (!ReadRegularFile("/proc/sys/fs/nr_open", 32, LastLink::kFollow,
                       &ceiling)) {
    return;
  }
  unsigned long long most = 0;
  if (std::sscanf(ceiling.c_str(), "%llu", &most) == 1 &&
      most > limit.rlim_cur && most < limit.rlim_max) {
    raised.rlim_cur = rlim_t(most);
    setrlimit(RLIMIT_NOFILE, &raised);
  }
}

int HoldClosedStandardDescriptors(int *unheld) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // An open takes the lowest free descriptor: with the ones below open (or
    // held just now), the closed one. Refused the way its stream goes, as a
    // closed descriptor refuses it: reads from 0, writes to 1 and 2 fail
    // with EBADF as before.
    if (open("/dev/null",
             (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY) < 0) {
      if (unheld != nullptr) *unheld = fd;
      return errno;
    }
  }
  return 0;
}
