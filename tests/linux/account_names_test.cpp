#include "platform/linux/account_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// An account file as /etc/passwd and /etc/group have them, with the lines
// that must not be taken for an account.
const char kAccounts[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment:x:7:\n"
    "+nisuser:x:8:\n"
    "-nisgroup:x:9:\n"
    ":x:11:nameless\n"
    "short:x\n"
    "signed:x:-12:\n"
    "suffixed:x:13a:\n"
    "dialout:x:20:pi,smsd\n"
    "uucp:x:10:\n"
    "shadowed:x:20:\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "last:x:1000";  // no line feed at the end

class AccountNames : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/account_names_test.XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    path_ = pattern;
    ASSERT_EQ(write(fd, kAccounts, sizeof kAccounts - 1),
              ssize_t(sizeof kAccounts - 1));
    close(fd);
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(AccountNames, TheFirstLineOfTheNumberNamesIt) {
  struct Case {
    unsigned long id;
    const char *name;  // "" where no account is to be found
  };
  const Case cases[] = {
      {0, "root"},    {10, "uucp"},      {20, "dialout"},  // not "shadowed"
      {65534, "nobody"}, {1000, "last"},
      {7, ""},   // in a comment
      {8, ""},   // NIS compat lines
      {9, ""},
      {11, ""},  // no name
      {12, ""},  // not digits alone
      {13, ""},
      {4242, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(AccountNameIn(path_.c_str(), c.id), c.name);
  }
}

// A missing file, and what is no regular file: neither names anyone, and a
// FIFO (which no one writes) is not waited on: the alarm would end the test.
TEST_F(AccountNames, AFileThatCannotBeReadNamesNobody) {
  EXPECT_EQ(AccountNameIn((path_ + ".missing").c_str(), 0), "");
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = path_ + ".dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  alarm(10);
  EXPECT_EQ(AccountNameIn(fifo.c_str(), 0), "");
  EXPECT_EQ(AccountNameIn(dir.c_str(), 0), "");
  alarm(0);
  std::remove(fifo.c_str());
  rmdir(dir.c_str());
}

// A link to the file is read through: /etc/passwd may be one.
TEST_F(AccountNames, ALinkToTheFileIsFollowed) {
  const std::string link = path_ + ".link";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  EXPECT_EQ(AccountNameIn(link.c_str(), 10), "uucp");
  std::remove(link.c_str());
}

// The system's own files: root is 0 on every Linux, and a number nobody has
// comes back as the number.
TEST(SystemAccountNames, NamesComeFromEtcOrAreNumbers) {
  EXPECT_EQ(UserName(0), "root");
  EXPECT_EQ(GroupName(0), "root");
  const unsigned long unused = 3999999999UL;
  ASSERT_EQ(AccountNameIn("/etc/passwd", unused), "");
  ASSERT_EQ(AccountNameIn("/etc/group", unused), "");
  EXPECT_EQ(UserName(static_cast<uid_t>(unused)), "3999999999");
  EXPECT_EQ(GroupName(static_cast<gid_t>(unused)), "3999999999");
}

}  // namespace
