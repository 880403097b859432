// The console input on a real terminal: each case runs in a child process
// whose controlling terminal is a new pseudo-terminal, and the test plays the
// user at the other end of it.
#include "platform/linux/console_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/handles.h"
#include "platform/platform.h"
#include "tests/linux/helpers/terminal_modes.h"
#include "tools/fd_in_flight.h"

namespace {

// Long enough for a loaded machine; only a broken layer ever reaches it.
constexpr int kDeadlineMs = 10000;

struct Message {
  char tag;
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

// ---- The child's side ----

void Tell(int fd, char tag, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  const Message m{tag, a, b, c};
  if (write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(3);
}

char Await(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}

HANDLE OpenConsole() {
  return CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// Reads one record and tells the parent what it was: 'K' with the character,
// the key code and the control-key state, or 'F' with the error.
void ReadAndTell(HANDLE console, int toParent) {
  INPUT_RECORD record;
  DWORD count = 0;
  if (!ReadConsoleInputA(console, &record, 1, &count) || count != 1) {
    Tell(toParent, 'F', GetLastError());
    return;
  }
  const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
  const bool keyDown =
      record.EventType == KEY_EVENT && key.bKeyDown && key.wRepeatCount == 1;
  Tell(toParent, keyDown ? 'K' : 'X',
       static_cast<unsigned char>(key.uChar.AsciiChar), key.wVirtualKeyCode,
       key.dwControlKeyState);
}

// ---- The parent's side ----

bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kDeadlineMs) > 0;
}

class PtyChild {
 public:
  typedef int (*Body)(int toParent, int fromParent);

  ~PtyChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, fromChild_, toChild_}) {
      if (fd >= 0) close(fd);
    }
  }

  void Start(Body body) {
    int up[2];
    int down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    fflush(stdout);  // or the child prints the parent's pending output
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      _exit(body(up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }

  Message Receive() {
    Message m{'?', 0, 0, 0};
    if (WaitReadable(fromChild_) &&
        read(fromChild_, &m, sizeof m) == static_cast<ssize_t>(sizeof m)) {
      return m;
    }
    return Message{'-', 0, 0, 0};  // nothing came
  }

  void Send(char c) { ASSERT_EQ(write(toChild_, &c, 1), 1); }

  // Types bytes at the terminal.
  void Type(const std::string &bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // Waits until the terminal has shown text.
  bool Shows(const std::string &text) {
    std::string seen;
    return ShowsAfter(text, &seen);
  }

  // The same, with what the terminal showed up to the text and with it.
  bool ShowsAfter(const std::string &text, std::string *seen) {
    while (seen->find(text) == std::string::npos) {
      char buffer[256];
      if (!WaitReadable(master_)) return false;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen->append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  termios Terminal() {
    termios t;
    std::memset(&t, 0, sizeof t);
    EXPECT_EQ(tcgetattr(master_, &t), 0);
    return t;
  }

  void Signal(int signalNumber) { ASSERT_EQ(kill(pid_, signalNumber), 0); }

  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // The child's wait status.
  int Wait() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

void ExpectSameTerminal(const termios &a, const termios &b) {
  EXPECT_EQ(TermiosDifference(a, b), "");
}

void ExpectKey(const Message &m, unsigned character, unsigned virtualKey,
               unsigned state) {
  EXPECT_EQ(m.tag, 'K');
  EXPECT_EQ(m.a, character);
  EXPECT_EQ(m.b, virtualKey);
  EXPECT_EQ(m.c, state);
}

int RawKeysBody(int toParent, int fromParent) {
  HANDLE console = OpenConsole();
  if (console == INVALID_HANDLE_VALUE) return 1;
  DWORD saved = 0;
  if (!GetConsoleMode(console, &saved)) return 2;
  Tell(toParent, 'M', saved);
  if (Await(fromParent) != 'G') return 3;
  if (!SetConsoleMode(console, 0)) return 4;
  Tell(toParent, 'R');
  printf("press a key>");  // no line feed: only a flush puts it out
  for (int i = 0; i < 5; i++) ReadAndTell(console, toParent);
  if (!SetConsoleMode(console, saved)) return 5;
  Tell(toParent, 'D');
  return 0;
}

TEST(ConsoleInput, RawKeysAfterThePromptIsOut) {
  PtyChild child;
  ASSERT_NO_FATAL_FAILURE(child.Start(RawKeysBody));
  const Message mode = child.Receive();
  ASSERT_EQ(mode.tag, 'M');
  // Line input, echo and processed input, as a fresh terminal has them.
  EXPECT_EQ(mode.a & 0x7u, 0x7u);
  const termios cooked = child.Terminal();
  child.Send('G');

  ASSERT_EQ(child.Receive().tag, 'R');
  const termios raw = child.Terminal();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_NE(raw.c_oflag & OPOST, 0u);  // printed line feeds still end lines

  ASSERT_TRUE(child.Shows("press a key>"));
  child.Type("q\x1B[A\r");  // three keys in one go
  ExpectKey(child.Receive(), 'q', 'Q', 0);
  ExpectKey(child.Receive(), 0, VK_UP, ENHANCED_KEY);
  ExpectKey(child.Receive(), 13, VK_RETURN, 0);
  child.Type("\x1B");  // Escape, and nothing after it
  ExpectKey(child.Receive(), 27, VK_ESCAPE, 0);
  child.Type("\x03");
  ExpectKey(child.Receive(), 3, 'C', 0x0008);  // Ctrl+C is a key

  ASSERT_EQ(child.Receive().tag, 'D');
  ExpectSameTerminal(child.Terminal(), cooked);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

int TypeAheadBody(int toParent, int fromParent) {
  HANDLE console = OpenConsole();
  DWORD saved = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &saved)) {
    return 1;
  }
  Tell(toParent, 'M', saved);
  if (Await(fromParent) != 'G') return 2;
  if (!SetConsoleMode(console, 0)) return 3;
  for (int i = 0; i < 3; i++) ReadAndTell(console, toParent);
  SetConsoleMode(console, saved);
  return 0;
}

// Keys typed while the tool still scans reach the terminal in line mode; the
// switch to raw keeps them, and the Enter among them (a line feed by now)
// is Enter.
TEST(ConsoleInput, KeysTypedBeforeTheReadAreKept) {
  PtyChild child;
  ASSERT_NO_FATAL_FAILURE(child.Start(TypeAheadBody));
  ASSERT_EQ(child.Receive().tag, 'M');
  child.Type("ab\r");
  ASSERT_TRUE(child.Shows("ab\r\n"));  // the line discipline has it
  child.Send('G');
  ExpectKey(child.Receive(), 'a', 'A', 0);
  ExpectKey(child.Receive(), 'b', 'B', 0);
  ExpectKey(child.Receive(), 13, VK_RETURN, 0);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The console, switched to raw after its mode was saved in *saved; or
// INVALID_HANDLE_VALUE when any of the three steps fails.
HANDLE OpenRawConsole(DWORD *saved) {
  HANDLE console = OpenConsole();
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, saved) ||
      !SetConsoleMode(console, 0)) {
    return INVALID_HANDLE_VALUE;
  }
  return console;
}

int WaitRawBody(int toParent, int) {
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 1;
  Tell(toParent, 'R');
  ReadAndTell(console, toParent);
  SetConsoleMode(console, saved);
  return 0;
}

// A program killed at the prompt leaves the terminal as it found it, and
// still dies of the signal.
TEST(ConsoleInput, EndingSignalsRestoreTheTerminal) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT}) {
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

// The port that HoldPortBody takes: \\.\pts/N, after as many other handles.
std::string HeldPort;
size_t HandlesBeforePort = 0;

int HoldPortBody(int toParent, int) {
  // Handles of no descriptor, so that the port's slot lies as far into the
  // table as wanted.
  for (size_t i = 0; i < HandlesBeforePort; i++) {
    if (NewHandle(kHandlePort, -2 - int(i)) == INVALID_HANDLE_VALUE) return 1;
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
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 1;
  Tell(toParent, 'R');
  ReadAndTell(console, toParent);
  return 0;
}

// Killed at the prompt while it holds a port that another program also has
// open (a modem daemon, a simulator): the port must not stay exclusive, or
// no ordinary user could open it again until that program let go; and it
// must have its settings back, as the program's close would have left it.
// Also for a port whose handle lies deep in a table that has grown.
TEST(ConsoleInput, EndingSignalsLetGoOfHeldPorts) {
  const struct {
    int signalNumber;
    size_t handlesBefore;
  } cases[] = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGINT, 0}, {SIGTERM, 3000}};
  for (const auto &c : cases) {
    const int signalNumber = c.signalNumber;
    SCOPED_TRACE(strsignal(signalNumber));
    SCOPED_TRACE(c.handlesBefore);
    HandlesBeforePort = c.handlesBefore;
    int modem = -1, other = -1;
    char path[128] = {};
    ASSERT_EQ(openpty(&modem, &other, path, nullptr, nullptr), 0);
    HeldPort = std::string("\\\\.\\") + (path + 5);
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
      ASSERT_NO_FATAL_FAILURE(child.Start(HoldPortBody));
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

// The quiet console, as the tool has it from its start: keys typed before
// the key read are neither shown nor changed by line editing, and the first
// typed is the first read.
int QuietTypeAheadBody(int toParent, int fromParent) {
  if (Await(fromParent) != 'G') return 1;
  StartQuietConsole();
  Tell(toParent, 'Q');
  // Until the terminal holds the three bytes typed: any echo of them would
  // have been written by now.
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
  int waiting = 0;
  for (int i = 0; i < kDeadlineMs && waiting < 3; i++) {
    if (ioctl(tty, FIONREAD, &waiting) != 0) return 2;
    if (waiting < 3) usleep(1000);
  }
  close(tty);
  printf("typed>");
  fflush(stdout);
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 3;
  for (int i = 0; i < 3; i++) ReadAndTell(console, toParent);
  if (!SetConsoleMode(console, saved)) return 4;
  DWORD now = 0;
  if (!GetConsoleMode(console, &now)) return 5;
  Tell(toParent, 'D', now);
  std::exit(0);  // as main returns: the exit hooks run
}

TEST(ConsoleInput, QuietConsoleKeepsTypeAheadUnseenAndUnchanged) {
  PtyChild child;
  ASSERT_NO_FATAL_FAILURE(child.Start(QuietTypeAheadBody));
  const termios before = child.Terminal();
  child.Send('G');
  ASSERT_EQ(child.Receive().tag, 'Q');
  const termios quiet = child.Terminal();
  EXPECT_EQ(quiet.c_lflag & (ECHO | ECHONL | ICANON), 0u);
  EXPECT_NE(quiet.c_lflag & ISIG, 0u) << "Ctrl+C and Ctrl+Z must still work";
  EXPECT_NE(quiet.c_iflag & ICRNL, 0u);
  EXPECT_NE(quiet.c_oflag & OPOST, 0u);
  // A letter, Backspace (line editing would erase the letter with it) and
  // Enter (a line feed by the time it is read).
  child.Type("a\x7f\r");
  std::string seen;
  ASSERT_TRUE(child.ShowsAfter("typed>", &seen));
  EXPECT_EQ(seen, "typed>") << "typed keys were echoed";
  ExpectKey(child.Receive(), 'a', 'A', 0);
  ExpectKey(child.Receive(), 0x7f, VK_BACK, 0);
  ExpectKey(child.Receive(), 13, VK_RETURN, 0);
  const Message done = child.Receive();
  EXPECT_EQ(done.tag, 'D');
  EXPECT_EQ(done.a & 0x7u, 0x1u) << "after the key read: quiet again";
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectSameTerminal(before, child.Terminal());
}

int QuietUntilTheEndBody(int toParent, int fromParent) {
  if (Await(fromParent) != 'G') return 1;
  StartQuietConsole();
  Tell(toParent, 'Q');
  // 'E' ends the program as the return from main does; a signal, sooner.
  if (Await(fromParent) == 'E') std::exit(0);
  return 2;
}

// Every way the program ends puts the terminal back as it was at the start:
// the return from main, Ctrl+C typed (signals are on), signals sent.
TEST(ConsoleInput, QuietConsoleEndsWithTheTerminalAsFound) {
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

int HangUpBody(int toParent, int) {
  // As under nohup: the hangup does not kill, so the read must see it.
  signal(SIGHUP, SIG_IGN);
  DWORD saved = 0;
  HANDLE console = OpenRawConsole(&saved);
  if (console == INVALID_HANDLE_VALUE) return 1;
  Tell(toParent, 'R');
  ReadAndTell(console, toParent);
  ReadAndTell(console, toParent);  // and again: still no wait, no key
  return 0;
}

TEST(ConsoleInput, HungUpTerminalFailsTheRead) {
  PtyChild child;
  ASSERT_NO_FATAL_FAILURE(child.Start(HangUpBody));
  ASSERT_EQ(child.Receive().tag, 'R');
  child.HangUp();
  for (int i = 0; i < 2; i++) {
    const Message m = child.Receive();
    EXPECT_EQ(m.tag, 'F');
    EXPECT_NE(m.a, 0u);
  }
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ConsoleInput, NoTerminalNoConsole) {
  fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    if (OpenConsole() != INVALID_HANDLE_VALUE) _exit(100);
    _exit(static_cast<int>(GetLastError() & 0x7F));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ERROR_FILE_NOT_FOUND);
}

TEST(ConsoleInput, CallsOnOtherHandlesFail) {
  const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(200));
  DWORD mode = 0;
  INPUT_RECORD record;
  DWORD count = 0;
  EXPECT_FALSE(GetConsoleMode(bogus, &mode));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetConsoleMode(bogus, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReadConsoleInputA(bogus, &record, 1, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
