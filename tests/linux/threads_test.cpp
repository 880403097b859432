// The tool's threads on POSIX threads (CreateThread, WaitForSingleObject,
// CloseHandle of a thread), and the terminals held while a thread changes
// one: what every port probed in parallel relies on.
#include "platform/posix/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "platform/platform.h"
#include "platform/posix/terminal_states.h"

namespace {

struct Seen {
  std::atomic<bool> ran{false};
  std::atomic<bool> signalsBlocked{false};
  std::atomic<size_t> stackBytes{0};
  std::atomic<DWORD> lastError{0};
};

DWORD WINAPI Look(LPVOID parameter) {
  Seen *seen = static_cast<Seen *>(parameter);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  seen->signalsBlocked = sigismember(&mask, SIGTERM) == 1 &&
                         sigismember(&mask, SIGINT) == 1 &&
                         sigismember(&mask, SIGHUP) == 1;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    size_t bytes = 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    seen->stackBytes = bytes;
    pthread_attr_destroy(&attributes);
  }
  // Each thread's own last error: the creator's stays as it was.
  SetLastError(ERROR_GEN_FAILURE);
  seen->lastError = GetLastError();
  seen->ran = true;
  return 0;
}

// A thread runs its routine with every ending signal blocked (they are the
// program's own thread's to handle) on the stack asked for, whole pages;
// its last error is its own; waiting for it is waiting for its end, again
// and again; the handle is released by CloseHandle.
TEST(Threads, RunWithSignalsBlockedOnTheStackAskedFor) {
  Seen seen;
  SetLastError(ERROR_ACCESS_DENIED);
  const HANDLE thread = CreateThread(nullptr, 256 * 1024 + 1, Look, &seen,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr);
  ASSERT_NE(thread, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(seen.ran);
  EXPECT_TRUE(seen.signalsBlocked);
  const long page = sysconf(_SC_PAGESIZE);
  EXPECT_EQ(seen.stackBytes.load(),
            (size_t(256 * 1024 + 1) + size_t(page) - 1) / size_t(page) *
                size_t(page));
  EXPECT_EQ(seen.lastError.load(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // No routine, no thread; a stack below the system's least gets the least.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  Seen small;
  const HANDLE tiny = CreateThread(nullptr, 1, Look, &small, 0, nullptr);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(WaitForSingleObject(tiny, INFINITE), WAIT_OBJECT_0);
  EXPECT_GE(small.stackBytes.load(), size_t(PTHREAD_STACK_MIN));
  EXPECT_TRUE(CloseHandle(tiny));
}

struct Change {
  int fd;
  termios changed;
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
};

// Holds the terminals, changes the terminal while it holds them, a little
// later, as a reopen at the second rate does.
DWORD WINAPI ChangeWhileHeld(LPVOID parameter) {
  Change *change = static_cast<Change *>(parameter);
  {
    const TerminalsHeld held;
    change->holding = true;
    usleep(100 * 1000);
    tcsetattr(change->fd, TCSANOW, &change->changed);
  }
  change->done = true;
  return 0;
}

// The putting back of every terminal waits for a change in the middle of
// being made, so that the terminal is left as found, not as the change
// left it.
TEST(Threads, RestoreAllWaitsForAChangeUnderWay) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  cfsetospeed(&found, B38400);
  cfsetispeed(&found, B38400);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &found), 0);
  ASSERT_TRUE(Remember(slave, &found, false, false));

  Change change;
  change.fd = slave;
  change.changed = found;
  cfsetospeed(&change.changed, B115200);
  cfsetispeed(&change.changed, B115200);
  const HANDLE thread =
      CreateThread(nullptr, 0, ChangeWhileHeld, &change, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (!change.holding) usleep(1000);
  RestoreAll();
  EXPECT_TRUE(change.done) << "RestoreAll ran while the change was under way";
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(cfgetospeed(&now), speed_t(B38400));
  Forget(slave);
  close(slave);
  close(master);
}

}  // namespace
