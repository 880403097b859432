// The output conversion as a user meets it: a child program prints the
// tool's GBK text through the layer, under a chosen locale.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDeadlineMs = 10000;

// What the child prints: "端口" then "AT标识".
constexpr char kGbk[] =
    "<<\xB6\xCB\xBF\xDA"
    "AT\xB1\xEA\xCA\xB6>>";
constexpr char kUtf8[] = "<<端口AT标识>>";

// The child program: built next to the tests, or, where the tests run from
// a copy (as another user), wherever CONSOLE_OUTPUT_CHILD says.
std::string OutputChild() {
  const char *moved = std::getenv("CONSOLE_OUTPUT_CHILD");
  return moved != nullptr && *moved != '\0' ? moved : CONSOLE_OUTPUT_CHILD;
}

[[noreturn]] void RunChild(const std::string &self,
                           const std::vector<std::string> &environment) {
  std::vector<char *> env;
  for (const std::string &entry : environment) {
    env.push_back(const_cast<char *>(entry.c_str()));
  }
  env.push_back(nullptr);
  execle(self.c_str(), self.c_str(), static_cast<char *>(nullptr), env.data());
  _exit(127);
}

// Reads fd until text appears or the deadline passes; true when it came.
bool ReadUntil(int fd, const std::string &text, std::string *seen) {
  while (seen->find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kDeadlineMs) <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Reads what the child writes until it closes its end.
void DrainToEnd(int fd, std::string *seen) {
  ReadUntil(fd, std::string(1, '\0'), seen);  // no NUL ever comes
}

// GBK goes out as it is only where the locale names a GB charset, or on
// request; every other locale, none at all included, gets UTF-8.
TEST(ConsoleOutput, ConvertsUnlessTheLocaleNamesAGbCharset) {
  struct Case {
    std::vector<std::string> environment;
    const char *expected;
  };
  const Case cases[] = {
      {{"LANG=C.UTF-8"}, kUtf8},
      {{"LC_ALL=en_US.utf8", "LANG=zh_CN.GBK"}, kUtf8},
      {{"LC_CTYPE=zh_CN.Utf-8"}, kUtf8},
      // No locale chosen: the C and POSIX locales, and none at all.
      {{"LANG=C"}, kUtf8},
      {{"LC_ALL=POSIX"}, kUtf8},
      {{}, kUtf8},
      // Other charsets than GB ones are no reason to print GBK either.
      {{"LANG=en_US.ISO-8859-1"}, kUtf8},
      {{"LANG=zh_TW.BIG5"}, kUtf8},
      {{"LANG=zh_TW"}, kUtf8},
      {{"LANG=zh_CN.UTF-8"}, kUtf8},
      {{"LANG=zh_CN.GBKX"}, kUtf8},
      {{"LANG=zh_CN.GB"}, kUtf8},
      // GB charsets, in the spellings locale names use.
      {{"LANG=zh_CN.GBK"}, kGbk},
      {{"LANG=zh_CN.gbk"}, kGbk},
      {{"LANG=zh_CN.gb18030"}, kGbk},
      {{"LANG=zh_CN.GB-18030"}, kGbk},
      {{"LANG=zh_CN.GB2312"}, kGbk},
      {{"LANG=zh_CN.EUC-CN"}, kGbk},
      {{"LANG=zh_CN.euccn"}, kGbk},
      {{"LANG=zh_CN.gbk@stroke"}, kGbk},
      // No charset: the territory's own, GB2312 for glibc's zh_CN and zh_SG.
      {{"LANG=zh_CN"}, kGbk},
      {{"LANG=zh_SG"}, kGbk},
      {{"LANG=zh_CN@stroke"}, kGbk},
      // LC_ALL, then LC_CTYPE, then LANG; an empty one counts as unset.
      {{"LC_ALL=", "LC_CTYPE=zh_CN.GBK", "LANG=C.UTF-8"}, kGbk},
      {{"LC_ALL=C", "LC_CTYPE=zh_CN.GBK"}, kUtf8},
      {{"LC_CTYPE=C", "LANG=zh_CN.GBK"}, kUtf8},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=zh_CN.GB18030"}, kGbk},
      {{"LC_ALL=", "LANG=C.UTF-8"}, kUtf8},
      // Asked for by the variable, whatever the locale.
      {{"LANG=C.UTF-8", "SMSPROBE_NO_CONVERT=1"}, kGbk},
      {{"SMSPROBE_NO_CONVERT=1"}, kGbk},
      {{"SMSPROBE_NO_CONVERT="}, kGbk},
  };
  const std::string self = OutputChild();
  ASSERT_FALSE(self.empty());
  for (const Case &c : cases) {
    std::string described;
    for (const std::string &entry : c.environment) described += entry + " ";
    SCOPED_TRACE(described);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      RunChild(self, c.environment);
    }
    close(out[1]);
    std::string seen;
    DrainToEnd(out[0], &seen);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(seen.find(c.expected), std::string::npos) << seen;
  }
}

// On a terminal the converted stream goes out line by line, as stdout would.
TEST(ConsoleOutput, LineBufferedOnATerminal) {
  const std::string self = OutputChild();
  ASSERT_FALSE(self.empty());
  fflush(stdout);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChild(self, {"LANG=C.UTF-8", "CHILD_WAIT_FOR_KEY=1"});
  std::string seen;
  EXPECT_TRUE(ReadUntil(master, ">>", &seen)) << seen;
  EXPECT_NE(seen.find(kUtf8), std::string::npos) << seen;
  ASSERT_EQ(write(master, "\n", 1), 1);  // the key the child waits for
  DrainToEnd(master, &seen);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
}

// A child started on pipes: its standard output (and, with sharedError, its
// standard error on the same pipe) and its standard input.
struct PipedChild {
  pid_t pid = -1;
  int out = -1;  // the read end of the child's standard output
  int in = -1;   // the write end of the child's standard input
};

PipedChild StartOnPipes(const std::vector<std::string> &environment,
                        bool sharedError, bool ignorePipeSignal = false) {
  PipedChild child;
  int out[2];
  int in[2];
  if (pipe(out) != 0) return child;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return child;
  }
  fflush(stdout);
  child.pid = fork();
  if (child.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (sharedError) dup2(out[1], STDERR_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(out[0]);
    close(out[1]);
    close(in[0]);
    close(in[1]);
    if (ignorePipeSignal) signal(SIGPIPE, SIG_IGN);
    RunChild(OutputChild(), environment);
  }
  close(out[1]);
  close(in[0]);
  child.out = out[0];
  child.in = in[1];
  return child;
}

// The child's wait status, or -1 when it has not ended within the deadline
// (it is killed then).
int WaitWithDeadline(pid_t pid) {
  for (int waited = 0; waited < kDeadlineMs; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Reads the child's output to its end into SEEN, then waits for it: it must
// end by itself, with status 0.
void FinishChild(const PipedChild &child, std::string *seen) {
  DrainToEnd(child.out, seen);
  close(child.out);
  const int status = WaitWithDeadline(child.pid);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status;
}

// What is written to standard error after the layer's flush comes after
// every byte printed before it, converted: the reasons below the table, and
// the terminal's mode after what was printed in the old one. The converter
// writes from a thread of its own, so the flush waits for it; without that
// wait the line on standard error overtakes the converted text. Many runs,
// since a lost order is a race.
TEST(ConsoleOutput, StandardErrorAfterTheFlushComesAfterTheText) {
  for (int run = 0; run < 30; run++) {
    SCOPED_TRACE(run);
    PipedChild child = StartOnPipes({"LANG=C.UTF-8", "CHILD_MODE=order"}, true);
    ASSERT_GE(child.pid, 0);
    close(child.in);
    std::string seen;
    FinishChild(child, &seen);
    ASSERT_EQ(seen, std::string("<<端口AT标识>>[stderr]\n"));
  }
}

// Each write stdio makes goes out converted at once: the child flushes and
// then waits for a key, and the whole line, its last character split across
// two of stdio's writes, is there before the key is given.
TEST(ConsoleOutput, WhatStdioWritesIsOutWhileTheProgramWaits) {
  PipedChild child = StartOnPipes({"LANG=C.UTF-8", "CHILD_MODE=flush"}, false);
  ASSERT_GE(child.pid, 0);
  std::string seen;
  EXPECT_TRUE(ReadUntil(child.out, ">>\n", &seen)) << seen;
  EXPECT_EQ(seen, std::string(kUtf8) + "\n");
  ASSERT_EQ(write(child.in, "\n", 1), 1);
  close(child.in);
  FinishChild(child, &seen);
}

// The lines "端口号 N" for N from 0 to count - 1, in UTF-8.
std::string BulkLines(int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += "端口号 " + std::to_string(i) + "\n";
  return text;
}

// Far more than a pipe holds (about 15 bytes a line, 64 KiB in a pipe):
// every byte arrives, in order, though the program returns from main the
// moment its last printf is done; the exit waits for the converter.
TEST(ConsoleOutput, EverythingPrintedIsOutAtExit) {
  constexpr int kLines = 40000;
  PipedChild child = StartOnPipes(
      {"LANG=C.UTF-8", "CHILD_MODE=bulk", "CHILD_BULK_LINES=" + std::to_string(kLines)},
      false);
  ASSERT_GE(child.pid, 0);
  close(child.in);
  std::string seen;
  FinishChild(child, &seen);
  EXPECT_TRUE(seen == BulkLines(kLines)) << seen.size() << " bytes";
}

// Standard output's reader has gone. With SIGPIPE ignored the program goes
// on and ends by itself: what it prints is dropped, never left to fill the
// pipe between stdout and the converter, where the program would block for
// good. Otherwise it dies of SIGPIPE, as a write to the broken pipe makes
// any program die.
TEST(ConsoleOutput, AReaderThatHasGoneNeitherHangsNorIsHidden) {
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default");
    PipedChild child = StartOnPipes(
        {"LANG=C.UTF-8", "CHILD_MODE=bulk", "CHILD_BULK_LINES=40000"}, false,
        ignored);
    ASSERT_GE(child.pid, 0);
    close(child.in);
    close(child.out);
    const int status = WaitWithDeadline(child.pid);
    ASSERT_NE(status, -1) << "the child did not end";
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    }
  }
}

}  // namespace
