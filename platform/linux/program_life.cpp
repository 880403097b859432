#include "platform/linux/program_life.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/bounded_read.h"
#include "platform/linux/console_input.h"
#include "platform/linux/console_output.h"
#include "platform/linux/port_reasons.h"
#include "platform/linux/terminal_states.h"

namespace {

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
// Each handled signal: the ending ones, then Ctrl+Z's and fg's.
constexpr int kHandledSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof(int);
struct sigaction PreviousActions[kHandledCount];
bool HandlerInstalled[kHandledCount];
bool Started = false;

void RestoreDispositions() {
  for (int i = 0; i < kHandledCount; i++) {
    if (HandlerInstalled[i]) {
      sigaction(kHandledSignals[i], &PreviousActions[i], nullptr);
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
  RestoreAll();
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
                        : signalNumber == SIGCONT ? TakeConsoleAfterContinue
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

// The exit routine: the reasons no prompt has told (a run without a
// terminal has no prompt), then every terminal put back.
void EndProgram() {
  ReportPortReasons();
  RestoreAll();
}

}  // namespace

void StartProgram() {
  if (Started) return;
  Started = true;
  RaiseDescriptorLimit();
  InstallOutputConverter();
  InstallHandlers();
  atexit(EndProgram);
  StartQuietConsole();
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
