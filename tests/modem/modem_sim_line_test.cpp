// modem_sim serving a terminal it is given (--line), as it serves a USB
// gadget's tty in the virtual machine: here the slave of a pty, whose master
// plays the host's port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Up to `count` bytes from fd, waiting at most `limitMs` for each piece (a
// bound against hanging, not a measurement).
std::string ReadFromFd(int fd, size_t count, int limitMs = 5000) {
  std::string got;
  while (got.size() < count) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, limitMs) <= 0) break;
    char piece[512];
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n <= 0) break;
    got.append(piece, size_t(n));
  }
  return got;
}

// The exit status of pid, or -1 if it has not ended within `limitMs` (then
// it is killed).
int ExitStatus(pid_t pid, int limitMs = 5000) {
  int status = 0;
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Starts modem_sim with args; with `ready`, waits until it has printed the
// line it serves (it then serves it) and leaves what it printed there.
pid_t StartSim(const std::vector<std::string> &args,
               std::string *ready = nullptr) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(MODEM_SIM_BIN));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(MODEM_SIM_BIN, argv.data());
    _exit(127);
  }
  close(out[1]);
  if (ready != nullptr) {
    *ready = ReadFromFd(out[0], 1);
    while (!ready->empty() && ready->back() != '\n') {
      const std::string more = ReadFromFd(out[0], 1);
      if (more.empty()) break;
      *ready += more;
    }
  }
  close(out[0]);
  return pid;
}

class SimOnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&host_, &slave, name, nullptr, nullptr), 0);
    slavePath_ = name;
    termios mode{};
    // The modem hears the host at the rate of the terminal it serves, as
    // on a gadget's tty (9600 from its start).
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    close(slave);
  }
  void TearDown() override {
    if (sim_ > 0) {
      kill(sim_, SIGTERM);
      ExitStatus(sim_);
    }
    if (host_ >= 0) close(host_);
  }
  // Starts the simulator on the slave and waits until it serves it.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--line", slavePath_});
    std::string shown;
    sim_ = StartSim(args, &shown);
    ASSERT_EQ(shown, slavePath_ + "\n");
  }
  void Send(const std::string &bytes) {
    ASSERT_EQ(write(host_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  int host_ = -1;
  std::string slavePath_;
  pid_t sim_ = -1;
};

const std::string kOkAnswer = "\r\nOK\r\n";
const std::string kCsqAnswer = "\r\n+CSQ: 17,99\r\n\r\nOK\r\n";

TEST_F(SimOnLine, AnswersOnTheTerminalItIsGiven) {
  const struct {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> sent;  // one write each, in order
    std::string answer;             // all the modem says to them
  } cases[] = {
      {"a modem that hears everything",
       {},
       {"AT\r", "AT+CSQ\r"},
       "AT\r" + kOkAnswer + "AT+CSQ\r" + kCsqAnswer},
      {"the first command unheard: no echo, no answer",
       {"--ignore-first", "1"},
       {"AT\r", "AT+CSQ\r"},
       "AT+CSQ\r" + kCsqAnswer},
      {"two commands unheard, in one write",
       {"--ignore-first", "2"},
       {"AT\rAT\rAT+CSQ\r"},
       "AT+CSQ\r" + kCsqAnswer},
      {"two commands unheard, the second in pieces",
       {"--ignore-first", "2"},
       {"AT\r", "A", "T\r", "AT+CSQ\r"},
       "AT+CSQ\r" + kCsqAnswer},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.push_back("standard");
    Start(args);
    for (const std::string &s : c.sent) {
      Send(s);
      usleep(50000);  // separate writes arrive as separate reads
    }
    EXPECT_EQ(ReadFromFd(host_, c.answer.size()), c.answer);
    kill(sim_, SIGTERM);
    EXPECT_EQ(ExitStatus(sim_), 0);
    sim_ = -1;
  }
}

TEST_F(SimOnLine, HangsUpOnceItHasAnswered) {
  Start({"--hang-up-after", "1", "standard"});
  Send("AT\r");
  EXPECT_EQ(ReadFromFd(host_, 3 + kOkAnswer.size()), "AT\r" + kOkAnswer);
  EXPECT_EQ(ExitStatus(sim_), 0);  // ended by itself, not by the signal
  sim_ = -1;
}

TEST(SimLineRefused, ADeviceThatCannotServe) {
  const struct {
    const char *name;
    const char *device;
  } cases[] = {
      {"no such device", "/dev/nonexistent-modem-line"},
      {"no terminal", "/dev/zero"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = StartSim({"--line", c.device, "standard"});
    EXPECT_EQ(ExitStatus(pid), 1);
  }
}

}  // namespace
