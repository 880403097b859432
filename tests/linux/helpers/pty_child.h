// A child process that plays the tool on a terminal of its own (a new
// pseudo-terminal, forkpty) or with none at all (a new session), and the
// test that plays the user at the other end: for the console's and the
// program's life tests. The child tells the parent what it did over a pipe
// (Tell, Receive); the parent tells it when to go on (Send, Await).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/linux/helpers/terminal_modes.h"

namespace pty_child {

// Long enough for a loaded machine; only a broken layer ever reaches it.
constexpr int kDeadlineMs = 10000;

struct Message {
  char tag;
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

// ---- The child's side ----

inline void Tell(int fd, char tag, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
  const Message m{tag, a, b, c};
  if (write(fd, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(3);
}

inline char Await(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}

inline HANDLE OpenConsole() {
  return CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// Reads one record and tells the parent what it was: 'K' with the character,
// the key code and the control-key state, or 'F' with the error.
inline void ReadAndTell(HANDLE console, int toParent) {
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

inline bool WaitReadable(int fd) {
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

  // Starts body in a child on a new pseudo-terminal of its own.
  void Start(Body body) { Begin(body, true); }

  // The same, in a new session of its own: no controlling terminal, as
  // under a service manager, cron or setsid.
  void StartWithoutTerminal(Body body) { Begin(body, false); }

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
  void Begin(Body body, bool terminal) {
    int up[2];
    int down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    fflush(stdout);  // or the child prints the parent's pending output
    pid_ = terminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      if (!terminal) setsid();  // a new session has no controlling terminal
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      _exit(body(up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

inline void ExpectSameTerminal(const termios &a, const termios &b) {
  EXPECT_EQ(TermiosDifference(a, b), "");
}

inline void ExpectKey(const Message &m, unsigned character, unsigned virtualKey,
               unsigned state) {
  EXPECT_EQ(m.tag, 'K');
  EXPECT_EQ(m.a, character);
  EXPECT_EQ(m.b, virtualKey);
  EXPECT_EQ(m.c, state);
}

// The console, switched to raw after its mode was saved in *saved; or
// INVALID_HANDLE_VALUE when any of the three steps fails.
inline HANDLE OpenRawConsole(DWORD *saved) {
  HANDLE console = OpenConsole();
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, saved) ||
      !SetConsoleMode(console, 0)) {
    return INVALID_HANDLE_VALUE;
  }
  return console;
}

}  // namespace pty_child
