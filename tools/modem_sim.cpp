// modem_sim: one simulated modem on a serial line, in real time.
//
//   modem_sim [--hang-up-after N] [--ignore-first N] [--line-modes FILE]
//             PERSONA
//   modem_sim --line DEVICE [--hang-up-after N] [--ignore-first N] PERSONA
//   modem_sim --list
//
// Without --line it serves the persona on a pseudo-terminal of its own and
// prints the slave's name relative to /dev ("pts/3") on a line of its own.
// With --line it serves an existing terminal instead, the modem's end of a
// line whose other end the host opens (a USB gadget's /dev/ttyGS0, whose
// host side is a ttyACM or ttyUSB port); it sets that terminal raw itself
// and prints DEVICE, as given, once it serves it.
// Either way it serves until SIGTERM, SIGINT or SIGHUP. (Under Wine the
// slave is mapped as a COM port through HKLM\Software\Wine\Ports.)
//
// With --hang-up-after N the device vanishes in the middle of the dialogue:
// once the modem has answered N commands and the host has been given every
// byte of the answers, the simulator closes the line and ends. On a pty the
// host's next read or write on the port fails, and the pty's name is gone;
// on a --line terminal whoever started the simulator unplugs the device when
// it ends (a gadget is unbound from its controller).
//
// With --ignore-first N the modem hears nothing of the first N command lines
// (up to and including their CR), as if they came at a rate it does not take.
// The rate a host sets on a USB modem's port never reaches the modem, so this
// is how such a modem answers only once the host has reopened the port at
// its second rate.
//
// With --line-modes FILE the simulator adds a line to FILE each time bytes
// from the host arrive: the flow control the host has set on its pty's line
// then, as stty names it ("-crtscts -ixon -ixoff" when there is none). So a
// test sees the line as it is during the dialogue, not only before and
// after it.
//
// A pty shows neither the host's opens and closes nor its line rate on the
// master side. So the simulator keeps the slave open itself: the master then
// never sees a hang-up between the host's open/close cycles, and the output
// the host has not read stays in the slave's input queue. It keeps it open
// as the far end of a real line is kept, out of every process's descriptor
// table: the slave's descriptor waits in flight on a socket pair of the
// simulator's own (SCM_RIGHTS), so the host sees no other program with its
// port open (the tool refuses a port that another process has open), and is
// taken out only to ask how much the host has not read yet. The rate the
// host set is read through the master, whose termios calls act on the
// slave's settings. The model is told the line opened when the simulator
// starts and again whenever that rate changes; it is never told of a close.
// The simulator never reads the slave, which would steal the host's bytes.
// A --line terminal's own settings are the simulator's, not the host's: the
// model hears the host at the rate that terminal has.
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

#include "modem/modem_model.h"
#include "tools/fd_in_flight.h"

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
uint32_t LineBaud(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  return BaudOf(cfgetospeed(&t));
}

// The line's flow control, as stty names it ("-crtscts ixon -ixoff"); the
// reason if its settings cannot be read.
std::string FlowModes(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return std::strerror(errno);
  std::string modes;
  modes += (t.c_cflag & CRTSCTS) ? "crtscts" : "-crtscts";
  modes += (t.c_iflag & IXON) ? " ixon" : " -ixon";
  modes += (t.c_iflag & IXOFF) ? " ixoff" : " -ixoff";
  return modes;
}

int Usage() {
  std::fprintf(stderr,
               "usage: modem_sim [--line DEVICE] [--hang-up-after N] "
               "[--ignore-first N] [--line-modes FILE] PERSONA\n"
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

// The line served: the descriptor the modem reads and writes and whose
// settings give the rate (our pty's master, or a terminal given with
// --line), and for our pty the socket pair on which the slave's descriptor
// waits in flight (tools/fd_in_flight.h; -1 otherwise).
struct Line {
  int fd;
  bool pty;
  int stash[2];
};

// Bytes on their way to the host and not yet taken; -1 if that cannot be
// told. On a pty, what waits in the slave's input queue (the slave taken
// out of flight for the question, while the host has the port open); on a
// --line terminal, what waits in its output queue.
int QueuedForHost(const Line &line) {
  int queued = 0;
  if (!line.pty) return ioctl(line.fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
  const int slaveFd = fd_in_flight::Take(line.stash[1]);
  if (slaveFd < 0) return -1;
  const bool told = ioctl(slaveFd, FIONREAD, &queued) == 0;
  if (!fd_in_flight::Put(line.stash[0], slaveFd)) return -1;
  return told ? queued : -1;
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

// How the modem hears the host: hangUpAfter, the number of commands after
// whose answers the line is closed (0 for never); ignoreFirst, the number of
// command lines it does not hear.
struct Hearing {
  size_t hangUpAfter;
  size_t ignoreFirst;
  FILE *lineModes;  // where the line's flow control is written, or null
};

// Hands the host's bytes to the model, the first ignored lines as noise.
void HostSent(ModemModel &model, const char *bytes, size_t count, int64_t at,
              uint32_t baud, size_t *ignoreLeft) {
  size_t noise = 0;
  while (*ignoreLeft > 0 && noise < count) {
    if (bytes[noise++] == '\r') --*ignoreLeft;
  }
  // No rate the modem takes: it hears the bytes as noise.
  if (noise > 0) model.HostSent(bytes, noise, at, 0);
  if (noise < count) model.HostSent(bytes + noise, count - noise, at, baud);
}

int Serve(ModemModel &model, const Line &line, const sigset_t &waitMask,
          const Hearing &hearing) {
  uint32_t baud = LineBaud(line.fd);
  model.LineOpened(NowMs(), baud);
  size_t ignoreLeft = hearing.ignoreFirst;
  char buf[4096];
  int64_t lastQueuedMs = -1;  // the host's queue last seen non-empty
  while (!stopRequested) {
    if (hearing.hangUpAfter > 0 && model.HasAnswered(hearing.hangUpAfter)) {
      const int64_t at = NowMs();
      if (lastQueuedMs < 0 || QueuedForHost(line) != 0) lastQueuedMs = at;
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
    pollfd pfd{line.fd, POLLIN, 0};
    // The stop signals are blocked except inside ppoll, so one that comes
    // between the check above and the wait still ends the wait.
    const int ready = ppoll(&pfd, 1, timeoutPtr, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("modem_sim: ppoll");
      return 1;
    }
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = read(line.fd, buf, sizeof buf);
      if (n > 0) {
        const int64_t at = NowMs();
        if (hearing.lineModes != nullptr) {
          std::fprintf(hearing.lineModes, "%s\n", FlowModes(line.fd).c_str());
          std::fflush(hearing.lineModes);
        }
        const uint32_t nowBaud = LineBaud(line.fd);
        if (nowBaud != baud) {
          baud = nowBaud;
          model.LineOpened(at, baud);
        }
        HostSent(model, buf, size_t(n), at, baud, &ignoreLeft);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::perror("modem_sim: read");
        return 1;
      }
    } else if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP))) {
      // Cannot happen on a pty while our slave fd is open; do not spin if
      // it does (or if a --line terminal's far end is away).
      usleep(10000);
    }
    const std::string out = model.TakeOutput(NowMs(), sizeof buf);
    if (!out.empty()) WriteSome(line.fd, out);
  }
  return 0;
}

// Raw, so the line discipline neither echoes the host's bytes back to it
// nor turns CR into LF.
void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// A count option's value: 1 to 1000.
bool CountOf(const char *text, size_t *count) {
  char *end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || n == 0 || n > 1000) return false;
  *count = size_t(n);
  return true;
}

// Our own pty: prints the slave's name. False (with the reason shown) when
// it cannot be made.
bool OpenPty(Line *line) {
  const int masterFd = posix_openpt(O_RDWR | O_NOCTTY);
  if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
    std::perror("modem_sim: pseudo-terminal");
    return false;
  }
  const char *slaveName = ptsname(masterFd);
  if (slaveName == nullptr) {
    std::perror("modem_sim: ptsname");
    return false;
  }
  const std::string slavePath = slaveName;
  const int slaveFd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slaveFd < 0) {
    std::perror("modem_sim: open slave");
    return false;
  }
  MakeRaw(slaveFd);
  fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
  *line = Line{masterFd, true, {-1, -1}};
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, line->stash) != 0 ||
      !fd_in_flight::Put(line->stash[0], slaveFd)) {
    std::perror("modem_sim: keeping the slave open");
    return false;
  }
  const char *shown = slavePath.c_str();
  if (slavePath.compare(0, 5, "/dev/") == 0) shown += 5;
  std::printf("%s\n", shown);
  std::fflush(stdout);
  return true;
}

// A terminal given with --line. False (with the reason shown) when it cannot
// be opened or is no terminal.
bool OpenLine(const char *device, Line *line) {
  const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "modem_sim: %s: %s\n", device, std::strerror(errno));
    return false;
  }
  if (!isatty(fd)) {
    std::fprintf(stderr, "modem_sim: %s: not a terminal\n", device);
    close(fd);
    return false;
  }
  // Whatever waited there before the simulator came is nobody's command.
  tcflush(fd, TCIOFLUSH);
  MakeRaw(fd);
  *line = Line{fd, false, {-1, -1}};
  std::printf("%s\n", device);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    ListPersonas();
    return 0;
  }
  Hearing hearing{0, 0, nullptr};
  const char *lineModesPath = nullptr;
  const char *device = nullptr;
  int arg = 1;
  for (; arg + 1 < argc; arg += 2) {
    if (std::strcmp(argv[arg], "--hang-up-after") == 0) {
      if (!CountOf(argv[arg + 1], &hearing.hangUpAfter)) return Usage();
    } else if (std::strcmp(argv[arg], "--ignore-first") == 0) {
      if (!CountOf(argv[arg + 1], &hearing.ignoreFirst)) return Usage();
    } else if (std::strcmp(argv[arg], "--line") == 0) {
      device = argv[arg + 1];
    } else if (std::strcmp(argv[arg], "--line-modes") == 0) {
      lineModesPath = argv[arg + 1];
    } else {
      break;
    }
  }
  // A --line terminal's settings are the simulator's own, not the host's.
  if (arg != argc - 1 || (lineModesPath != nullptr && device != nullptr)) {
    return Usage();
  }
  const ModemPersona *persona = FindPersona(argv[arg]);
  if (persona == nullptr) {
    std::fprintf(stderr, "modem_sim: unknown persona '%s' (see --list)\n",
                 argv[arg]);
    return 2;
  }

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

  Line line{-1, false, {-1, -1}};
  if (lineModesPath != nullptr) {
    hearing.lineModes = std::fopen(lineModesPath, "a");
    if (hearing.lineModes == nullptr) {
      std::fprintf(stderr, "modem_sim: %s: %s\n", lineModesPath,
                   std::strerror(errno));
      return 1;
    }
  }
  if (device != nullptr ? !OpenLine(device, &line) : !OpenPty(&line)) return 1;

  ModemModel model(*persona);
  const int rc = Serve(model, line, waitMask, hearing);
  // Closing the stash closes the slave in flight on it.
  for (int end : line.stash) {
    if (end >= 0) close(end);
  }
  close(line.fd);
  return rc;
}
