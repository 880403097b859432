// The console input on a real terminal: each case runs in a child process
// whose controlling terminal is a new pseudo-terminal, and the test plays the
// user at the other end of it.
#include "platform/posix/console_input.h"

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

#include "platform/linux/program_life.h"
#include "platform/platform.h"
#include "tests/linux/helpers/pty_child.h"

namespace {

using namespace pty_child;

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

// The quiet console, as the tool has it from its start (StartProgram): keys
// typed before the key read are neither shown nor changed by line editing,
// and the first typed is the first read.
int QuietTypeAheadBody(int toParent, int fromParent) {
  if (Await(fromParent) != 'G') return 1;
  StartProgram();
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
