// The output conversion as a user meets it: a child program prints the
// tool's GBK text through the layer, under a chosen locale.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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

}  // namespace
