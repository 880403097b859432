// modem_sim: one simulated modem on a pseudo-terminal, in real time.
//
//   modem_sim [--hang-up-after N] PERSONA
//   modem_sim --list
//
// Prints the slave's name relative to /dev ("pts/3") on a line of its own,
// then serves the persona until SIGTERM, SIGINT or SIGHUP. (Under Wine the
// slave is mapped as a COM port through HKLM\Software\Wine\Ports.)
//
// With --hang-up-after N the device vanishes in the middle of the dialogue:
// once the modem has answered N commands and the host has read every byte
// of the answers, the simulator closes the line and ends. The host's next
// read or write on the port fails, and the pty's name is gone.
//
// A pty shows neither the host's opens and closes nor its line rate on the
// master side. So the simulator holds a slave fd of its own: the master then
// never sees a hang-up between the host's open/close cycles, and the slave's
// termios (shared by every fd of the slave) tell the rate the host set. The
// model is told the line opened when the simulator starts and again whenever
// that rate changes; it is never told of a close, so output the host has not
// read stays in the slave's input queue. The simulator never reads its own
// slave fd, which would steal the host's bytes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/modem_model.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t BaudOf(speed_t speed) {
  static const struct {
    speed_t code;
    uint32_t baud;
  } kRates[] = {{B300, 300},       {B1200, 1200},     {B2400, 2400},
                {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto &r : kRates) {
    if (r.code == speed) return r.baud;
  }
  return 0;
}

// The rate the host last set on the line; 0 if it cannot be read.
uint32_t LineBaud(int slaveFd) {
  termios t{};
  if (tcgetattr(slaveFd, &t) != 0) return 0;
  return BaudOf(cfgetospeed(&t));
}

int Usage() {
  std::fprintf(stderr,
               "usage: modem_sim [--hang-up-after N] PERSONA\n"
               "       modem_sim --list\n");
  return 2;
}

// How long the host's input queue must have stayed empty before the hang-up:
// the bytes just written reach that queue a moment after the write, and
// they must not be lost with the line.
constexpr int64_t kDrainedForMs = 20;
// While a hang-up waits for the host to read, the queue is looked at this
// often.
constexpr int64_t kDrainCheckMs = 2;

// Bytes waiting in the host's input queue; -1 if that cannot be told.
int QueuedForHost(int slaveFd) {
  int queued = 0;
  return ioctl(slaveFd, FIONREAD, &queued) == 0 ? queued : -1;
}

void ListPersonas() {
  for (const auto &p : PersonaList()) {
    std::printf("%-12s %s\n", p.first.c_str(), p.second.c_str());
  }
}

// Writes what fits; the rest is lost, as it would be on a line whose far end
// stopped reading. Only the babbler ever fills the queue.
void WriteSome(int masterFd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(masterFd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// hangUpAfter: the number of commands after whose answers the line is
// closed; 0 for never.
int Serve(ModemModel &model, int masterFd, int slaveFd,
          const sigset_t &waitMask, size_t hangUpAfter) {
  uint32_t baud = LineBaud(slaveFd);
  model.LineOpened(NowMs(), baud);
  char buf[4096];
  int64_t lastQueuedMs = -1;  // the host's queue last seen non-empty
  while (!stopRequested) {
    if (hangUpAfter > 0 && model.HasAnswered(hangUpAfter)) {
      const int64_t at = NowMs();
      if (lastQueuedMs < 0 || QueuedForHost(slaveFd) != 0) lastQueuedMs = at;
      if (at - lastQueuedMs >= kDrainedForMs) return 0;
    } else {
      lastQueuedMs = -1;
    }
    const int64_t now = NowMs();
    int64_t due = model.NextOutputTime();
    if (lastQueuedMs >= 0 && due > now + kDrainCheckMs)
      due = now + kDrainCheckMs;
    timespec timeout{};
    timespec *timeoutPtr = nullptr;
    if (due != kNoModemOutput) {
      const int64_t waitMs = due > now ? due - now : 0;
      timeout.tv_sec = time_t(waitMs / 1000);
      timeout.tv_nsec = long(waitMs % 1000) * 1000000L;
      timeoutPtr = &timeout;
    }
    pollfd pfd{masterFd, POLLIN, 0};
    // The stop signals are blocked except inside ppoll, so one that comes
    // between the check above and the wait still ends the wait.
    const int ready = ppoll(&pfd, 1, timeoutPtr, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("modem_sim: ppoll");
      return 1;
    }
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = read(masterFd, buf, sizeof buf);
      if (n > 0) {
        const int64_t at = NowMs();
        const uint32_t nowBaud = LineBaud(slaveFd);
        if (nowBaud != baud) {
          baud = nowBaud;
          model.LineOpened(at, baud);
        }
        model.HostSent(buf, size_t(n), at, baud);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::perror("modem_sim: read");
        return 1;
      }
    } else if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP))) {
      // Cannot happen while our slave fd is open; do not spin if it does.
      usleep(10000);
    }
    const std::string out = model.TakeOutput(NowMs(), sizeof buf);
    if (!out.empty()) WriteSome(masterFd, out);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    ListPersonas();
    return 0;
  }
  size_t hangUpAfter = 0;
  if (argc == 4 && std::strcmp(argv[1], "--hang-up-after") == 0) {
    char *end = nullptr;
    const unsigned long n = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || n == 0 || n > 1000) return Usage();
    hangUpAfter = size_t(n);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) return Usage();
  const ModemPersona *persona = FindPersona(argv[1]);
  if (persona == nullptr) {
    std::fprintf(stderr, "modem_sim: unknown persona '%s' (see --list)\n",
                 argv[1]);
    return 2;
  }

  const int masterFd = posix_openpt(O_RDWR | O_NOCTTY);
  if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
    std::perror("modem_sim: pseudo-terminal");
    return 1;
  }
  const char *slaveName = ptsname(masterFd);
  if (slaveName == nullptr) {
    std::perror("modem_sim: ptsname");
    return 1;
  }
  const std::string slavePath = slaveName;
  const int slaveFd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slaveFd < 0) {
    std::perror("modem_sim: open slave");
    return 1;
  }
  // Raw, so the line discipline neither echoes the host's bytes back to it
  // nor turns CR into LF.
  termios t{};
  if (tcgetattr(slaveFd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slaveFd, TCSANOW, &t);
  }
  fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);

  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A closed pipe on stdout must not end the simulator.
  signal(SIGPIPE, SIG_IGN);

  const char *shown = slavePath.c_str();
  if (slavePath.compare(0, 5, "/dev/") == 0) shown += 5;
  std::printf("%s\n", shown);
  std::fflush(stdout);

  ModemModel model(*persona);
  const int rc = Serve(model, masterFd, slaveFd, waitMask, hangUpAfter);
  close(slaveFd);
  close(masterFd);
  return rc;
}
