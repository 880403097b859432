// The one descriptor wait of the POSIX layer (descriptor_wait.h), as the
// Linux side gives it (poll_wait.cpp), on pipes and on a pseudo-terminal:
// what each answer means is what the read and write loops, the key read and
// the output converter's relay act on, and what a side's own definition of
// it has to answer alike.
#include "platform/posix/descriptor_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The two ends of a pipe, closed at the end of the test unless closed first.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

void Put(int fd, const char *text) {
  ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
}

// Fills a pipe until it takes no more (its write end made non-blocking).
void Fill(int fd) {
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  const std::string piece(4096, 'x');
  while (write(fd, piece.data(), piece.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
}

const char *Word(IoWait wait) {
  switch (wait) {
    case kIoReady:
      return "ready";
    case kIoTimeout:
      return "time-out";
    case kIoInterrupted:
      return "interrupted";
    case kIoGone:
      return "gone";
    case kIoFailed:
      return "failed";
  }
  return "?";
}

TEST(DescriptorWait, TellsReadyTimeOutAndGoneOnPipes) {
  struct Case {
    const char *title;
    void (*arrange)(Pipe &);
    bool onWriteEnd;
    WaitFor what;
    IoWait expected;
  };
  const Case kCases[] = {
      {"nothing to read yet", [](Pipe &) {}, false, WaitFor::kReading,
       kIoTimeout},
      {"a byte to read", [](Pipe &p) { Put(p.write, "A"); }, false,
       WaitFor::kReading, kIoReady},
      // The read takes the byte first, and the one after it sees the end.
      {"a byte left by a writer that has gone",
       [](Pipe &p) {
         Put(p.write, "A");
         p.CloseWrite();
       },
       false, WaitFor::kReading, kIoReady},
      {"the writer gone, nothing left", [](Pipe &p) { p.CloseWrite(); },
       false, WaitFor::kReading, kIoGone},
      {"room to write", [](Pipe &) {}, true, WaitFor::kWriting, kIoReady},
      {"no room to write", [](Pipe &p) { Fill(p.write); }, true,
       WaitFor::kWriting, kIoTimeout},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.title);
    Pipe p;
    ASSERT_GE(p.read, 0);
    c.arrange(p);
    const int fd = c.onWriteEnd ? p.write : p.read;
    const IoWait got = WaitForDescriptor(fd, c.what, 0);
    EXPECT_EQ(got, c.expected) << Word(got) << ", not " << Word(c.expected);
  }
}

TEST(DescriptorWait, ADescriptorThatIsNotOpenIsGone) {
  Pipe p;
  ASSERT_GE(p.read, 0);
  const int closed = p.read;
  p.CloseRead();
  EXPECT_EQ(WaitForDescriptor(closed, WaitFor::kReading, 0), kIoGone);
}

// A terminal, as a port and the console are: the slave of a pty, whose
// master plays the modem.
TEST(DescriptorWait, ServesATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  EXPECT_EQ(WaitForDescriptor(slave, WaitFor::kReading, 0), kIoTimeout);
  EXPECT_EQ(WaitForDescriptor(slave, WaitFor::kWriting, 0), kIoReady);
  Put(master, "OK\r\n");
  // The bytes are on their way through the pty: the wait ends when they
  // come (the bound only keeps a broken wait from hanging the test).
  constexpr int kBoundMs = 10000;
  EXPECT_EQ(WaitForDescriptor(slave, WaitFor::kReading, kBoundMs), kIoReady);
  char got[8] = {};
  EXPECT_EQ(read(slave, got, sizeof got), 4);
  // The modem's end closed: the wait ends at once, and the read, which
  // does not block, brings nothing (Linux's pty reports the hang-up as
  // readable too, and its read as the end or EIO).
  close(master);
  const IoWait hungUp = WaitForDescriptor(slave, WaitFor::kReading, kBoundMs);
  EXPECT_TRUE(hungUp == kIoReady || hungUp == kIoGone) << Word(hungUp);
  EXPECT_LE(read(slave, got, sizeof got), 0);
  close(slave);
}

// A signal's handler that returns cuts a wait short: the caller waits
// again (the loops and the relay) rather than take it for a failure.
TEST(DescriptorWait, ASignalCutsTheWaitShort) {
  struct sigaction handler {};
  struct sigaction before {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &before), 0);
  Pipe p;
  ASSERT_GE(p.read, 0);
  std::atomic<bool> waited{false};
  const pthread_t waiter = pthread_self();
  // Sent until the wait has returned, so that one of them reaches it.
  std::thread sender([&] {
    while (!waited) {
      pthread_kill(waiter, SIGUSR1);
      usleep(1000);
    }
  });
  const IoWait got = WaitForDescriptor(p.read, WaitFor::kReading, -1);
  waited = true;
  sender.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(got, kIoInterrupted) << Word(got);
}

}  // namespace
