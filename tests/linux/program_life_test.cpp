// The program's life on Linux: each case runs in a child that starts as the
// tool does (StartProgram) on a pseudo-terminal of its own or with no
// terminal at all, and ends by a signal or by exit; the test checks what it
// left behind on its terminal and on the ports it held.
#include "platform/linux/program_life.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/exit_status.h"
#include "platform/platform.h"
#include "tests/device_name.h"
#include "tests/linux/helpers/pty_child.h"
#include "tools/fd_in_flight.h"

namespace {

using namespace pty_child;

int WaitRawBody(int toParent, int) {
  StartProgram();
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 1;
  Tell(toParent, 'R');
  ReadAndTell(console, toParent);
  SetConsoleMode(console, saved);
  return 0;
}

// A program killed at the prompt leaves the terminal as it found it, and
// still dies of the signal: each signal that ends a program by default and
// that a user, a service manager or a broken pipe sends.
TEST(ProgramLife, EndingSignalsRestoreTheTerminal) {
  for (int signalNumber :
       {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtyChild child;
    ASSERT_NO_FATAL_FAILURE(child.Start(WaitRawBody));
    ASSERT_EQ(child.Receive().tag, 'R');
    ASSERT_EQ(child.Terminal().c_lflag & ICANON, 0u);
    child.Signal(signalNumber);
    const int status = child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
        << status;
    const termios after = child.Terminal();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), ICANON | ECHO | ISIG);
    EXPECT_NE(after.c_iflag & ICRNL, 0u);
  }
}

// The port that HoldPortBody takes: \\.\pts/N, on a descriptor numbered at
// least DescriptorsBefore; and whether the child waits at a prompt (it has
// a terminal) or in the middle of its scan (it has none).
std::string HeldPort;
int DescriptorsBefore = 0;
bool AtThePrompt = true;

int HoldPortBody(int toParent, int) {
  StartProgram();
  // Descriptors of no use, so that the port's lies as far into the table
  // of terminal states as wanted.
  if (DescriptorsBefore > 0) {
    const int filler = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = filler; fd < DescriptorsBefore - 1;) {
      if (fd < 0) return 1;
      fd = dup(filler);
    }
  }
  const HANDLE port =
      CreateFileA(HeldPort.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  // Set up as the tool sets up every port it opens.
  DCB dcb;
  if (port == INVALID_HANDLE_VALUE || !GetCommState(port, &dcb)) return 1;
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(port, &dcb)) return 1;
  if (!AtThePrompt) {
    Tell(toParent, 'R');
    pause();
    return 0;
  }
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 1;
  Tell(toParent, 'R');
  ReadAndTell(console, toParent);
  return 0;
}

// Killed while it holds a port that another program also has open (a modem
// daemon, a simulator): the port must not stay exclusive, or no ordinary
// user could open it again until that program let go; and it must have its
// settings back, as the program's close would have left it. At the prompt
// on a terminal; and with no terminal at all (a service stopped with
// SIGTERM, a session's SIGHUP), in the middle of a scan. Also for a port
// whose descriptor lies deep in a table that has grown.
TEST(ProgramLife, EndingSignalsLetGoOfHeldPorts) {
  const struct {
    int signalNumber;
    int descriptorsBefore;
    bool terminal;
  } cases[] = {{SIGTERM, 0, true},   {SIGHUP, 0, true},
               {SIGINT, 0, true},    {SIGTERM, 1000, true},
               {SIGTERM, 0, false},  {SIGHUP, 0, false},
               {SIGTERM, 1000, false}};
  for (const auto &c : cases) {
    const int signalNumber = c.signalNumber;
    SCOPED_TRACE(strsignal(signalNumber));
    SCOPED_TRACE(c.descriptorsBefore);
    SCOPED_TRACE(c.terminal ? "at the prompt" : "no terminal");
    DescriptorsBefore = c.descriptorsBefore;
    AtThePrompt = c.terminal;
    int modem = -1, other = -1;
    char path[128] = {};
    ASSERT_EQ(openpty(&modem, &other, path, nullptr, nullptr), 0);
    HeldPort = Device(path + 5);
    // Cooked at 38400, with an interrupt character of its own.
    termios found{};
    ASSERT_EQ(tcgetattr(other, &found), 0);
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_cc[VINTR] = 0x14;
    ASSERT_EQ(cfsetispeed(&found, B38400), 0);
    ASSERT_EQ(cfsetospeed(&found, B38400), 0);
    ASSERT_EQ(tcsetattr(other, TCSANOW, &found), 0);
    ASSERT_EQ(tcgetattr(other, &found), 0);
    int exclusive = 0;
    {
      // Our slave stays open, out of our descriptor table while the child
      // opens the port: the tool refuses a port that another process has
      // open, and the program that keeps it open here comes after it.
      int flight[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, flight), 0);
      ASSERT_TRUE(fd_in_flight::Put(flight[0], other));
      PtyChild child;
      if (c.terminal) {
        ASSERT_NO_FATAL_FAILURE(child.Start(HoldPortBody));
      } else {
        ASSERT_NO_FATAL_FAILURE(child.StartWithoutTerminal(HoldPortBody));
      }
      const char tag = child.Receive().tag;
      other = fd_in_flight::Take(flight[1]);
      close(flight[0]);
      close(flight[1]);
      ASSERT_GE(other, 0);
      ASSERT_EQ(tag, 'R');
      ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
      EXPECT_NE(exclusive, 0) << "the child does not hold the port";
      termios held{};
      ASSERT_EQ(tcgetattr(other, &held), 0);
      EXPECT_EQ(cfgetospeed(&held), speed_t(B115200)) << "not set up";
      child.Signal(signalNumber);
      const int status = child.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
          << status;
    }
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the killed holder left the port exclusive";
    termios after{};
    ASSERT_EQ(tcgetattr(other, &after), 0);
    ExpectSameTerminal(found, after);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B38400));
    EXPECT_EQ(cfgetispeed(&after), speed_t(B38400));
    close(modem);
    close(other);
  }
}

int QuietUntilTheEndBody(int toParent, int fromParent) {
  if (Await(fromParent) != 'G') return 1;
  StartProgram();
  Tell(toParent, 'Q');
  // 'E' ends the program as the return from main does; a signal, sooner.
  if (Await(fromParent) == 'E') std::exit(0);
  return 2;
}

// Every way the program ends puts the terminal back as it was at the start:
// the return from main, Ctrl+C typed (signals are on), signals sent.
TEST(ProgramLife, QuietConsoleEndsWithTheTerminalAsFound) {
  const struct {
    const char *how;
    int signalNumber;  // 0: the return from main
    const char *typed;
  } endings[] = {
      {"the return from main", 0, nullptr}, {"Ctrl+C typed", SIGINT, "\x03"},
      {"Ctrl+\\ typed", SIGQUIT, "\x1c"},   {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},          {"SIGUSR1", SIGUSR1, nullptr},
  };
  for (const auto &ending : endings) {
    SCOPED_TRACE(ending.how);
    PtyChild child;
    ASSERT_NO_FATAL_FAILURE(child.Start(QuietUntilTheEndBody));
    const termios before = child.Terminal();
    child.Send('G');
    ASSERT_EQ(child.Receive().tag, 'Q');
    ASSERT_EQ(child.Terminal().c_lflag & ECHO, 0u);
    if (ending.typed != nullptr) {
      child.Type(ending.typed);
    } else if (ending.signalNumber != 0) {
      child.Signal(ending.signalNumber);
    } else {
      child.Send('E');
    }
    const int status = child.Wait();
    if (ending.signalNumber == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) &&
                  WTERMSIG(status) == ending.signalNumber)
          << status;
    }
    ExpectSameTerminal(before, child.Terminal());
  }
}

// In a child, since the limit is the process's: the soft limit from `soft`
// up to the hard one; 0 when it is the hard limit afterwards.
int RaiseFrom(rlim_t soft) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  if (limit.rlim_max < soft) return 11;
  limit.rlim_cur = soft;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 12;
  RaiseDescriptorLimit();
  rlimit after{};
  if (getrlimit(RLIMIT_NOFILE, &after) != 0) return 13;
  if (after.rlim_max != limit.rlim_max) return 14;
  return after.rlim_cur == limit.rlim_max ? 0 : 15;
}

TEST(ProgramLife, DescriptorLimitIsRaisedToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const rlim_t soft : {rlim_t(64), limit.rlim_max}) {
    SCOPED_TRACE(soft);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(RaiseFrom(soft));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// In a child: the descriptors among 0, 1 and 2 that `closed` names (bit n
// for descriptor n) closed, the others left on a pipe's ends; then the hold.
// 0 when each closed one is /dev/null, opened the other way than its
// stream goes (so that its stream's reads or writes fail with EBADF), the
// open ones are as they were, and the next open (a port's) takes none of
// the three.
int HoldBody(unsigned closed) {
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[0], 0) < 0 || dup2(ends[1], 1) < 0 ||
      dup2(ends[1], 2) < 0) {
    return 10;
  }
  close(ends[0]);
  close(ends[1]);
  for (int fd = 0; fd <= 2; fd++) {
    if ((closed & (1u << fd)) != 0) close(fd);
  }
  int unheld = -1;
  if (HoldClosedStandardDescriptors(&unheld) != 0) return 11;
  struct stat null {};
  if (stat("/dev/null", &null) != 0) return 12;
  for (int fd = 0; fd <= 2; fd++) {
    struct stat held {};
    if (fstat(fd, &held) != 0) return 20 + fd;
    const bool isNull = S_ISCHR(held.st_mode) && held.st_rdev == null.st_rdev;
    if ((closed & (1u << fd)) == 0) {
      if (isNull || !S_ISFIFO(held.st_mode)) return 30 + fd;
      continue;
    }
    if (!isNull) return 40 + fd;
    const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    if (mode != (fd == 0 ? O_WRONLY : O_RDONLY)) return 50 + fd;
    char byte = 'x';
    errno = 0;
    const ssize_t done = fd == 0 ? read(fd, &byte, 1) : write(fd, &byte, 1);
    if (done != -1 || errno != EBADF) return 60 + fd;
  }
  const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return next > 2 ? 0 : 70;
}

// Started with standard input, output or error closed (smsprobe >&-), the
// program holds each on /dev/null before anything is opened: every
// combination of the three.
TEST(ProgramLife, ClosedStandardDescriptorsAreHeldOnDevNull) {
  for (unsigned closed = 1; closed < 8; closed++) {
    SCOPED_TRACE(closed);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(HoldBody(closed));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// In a child without a terminal: descriptors 0 and 1 closed, standard error
// on the pipe `err`, and a limit of one descriptor (soft), with the hard
// limit `hard`; then the start-up.
int StartWithOneDescriptorBody(int err, rlim_t hard) {
  if (setsid() < 0 || dup2(err, 2) < 0) return 10;
  close(err);
  close(0);
  close(1);
  const rlimit limit{1, hard};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
  StartProgram();
  // Descriptor 1 may be the output converter's pipe by now.
  struct stat in {};
  struct stat out {};
  const bool held =
      fstat(0, &in) == 0 && S_ISCHR(in.st_mode) && fstat(1, &out) == 0;
  return held ? 0 : 12;
}

// A limit of one descriptor lets the hold take only descriptor 0: the
// start-up raises the limit and holds descriptor 1 then; where the hard
// limit forbids that too, the program ends before anything else, with
// the write error's status and the reason on standard error.
TEST(ProgramLife, StandardDescriptorThatCannotBeHeldEndsTheStart) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GT(limit.rlim_max, rlim_t(64));
  const struct {
    rlim_t hard;
    int status;
    const char *told;
  } cases[] = {
      {limit.rlim_max, 0, ""},
      {1, kStatusWriteError,
       "smsprobe: descriptor 1 is closed and could not be held on /dev/null: "
       "Too many open files\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hard);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ends[0]);
      _exit(StartWithOneDescriptorBody(ends[1], c.hard));
    }
    close(ends[1]);
    std::string told;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
      told.append(buffer, size_t(n));
    }
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(told, c.told);
  }
}

}  // namespace
