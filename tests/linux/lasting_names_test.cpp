// The lasting names of a port that answers AT: udev's links in
// /dev/serial/by-id and /dev/serial/by-path, here made by the test in a
// fake serial directory (the nodes they lead to are real ptys below /dev),
// and the line the report makes of them once the tool's own AT test was
// answered on the port.
#include "platform/linux/lasting_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/lasting_names_testing.h"
#include "platform/linux/port_report.h"
#include "platform/linux/port_report_testing.h"
#include "platform/platform.h"
#include "tests/device_name.h"
#include "tests/tool_line.h"

namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;  // /dev/pts/N
  dev_t device = 0;
};

void OpenPty(Pty *pty) {
  char path[128] = {};
  ASSERT_EQ(openpty(&pty->master, &pty->slave, path, nullptr, nullptr), 0);
  pty->path = path;
  ASSERT_EQ(pty->path.compare(0, 5, "/dev/"), 0) << pty->path;
  struct stat status {};
  ASSERT_EQ(stat(path, &status), 0);
  pty->device = status.st_rdev;
}

void ClosePty(Pty *pty) {
  if (pty->slave >= 0) close(pty->slave);
  if (pty->master >= 0) close(pty->master);
  pty->slave = pty->master = -1;
}

// "../" once for every component of DIR, so that a relative link in DIR
// climbs to /, as udev's "../../ttyUSB2" climbs from /dev/serial/by-id.
std::string UpToRoot(const std::string &dir) {
  std::string up;
  for (char c : dir) {
    if (c == '/') up += "../";
  }
  return up;
}

class LastingNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetPortReportForTesting();
    char pattern[] = "/tmp/lasting_names_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    serial_ = root_ + "/serial";
    byId_ = serial_ + "/by-id";
    byPath_ = serial_ + "/by-path";
    ASSERT_EQ(mkdir(serial_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(byId_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(byPath_.c_str(), 0755), 0);
    SetLastingNamesDirForTesting(serial_.c_str());
    ASSERT_NO_FATAL_FAILURE(OpenPty(&modem_));
    ASSERT_NO_FATAL_FAILURE(OpenPty(&other_));
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    ClosePty(&modem_);
    ClosePty(&other_);
    SetLastingNamesDirForTesting(nullptr);
    ForgetPortReportForTesting();
    const std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // DIR/NAME, a link to TARGET.
  std::string Link(const std::string &dir, const std::string &name,
                   const std::string &target) {
    const std::string path = dir + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    return path;
  }
  // A link udev's way: relative, from DIR up to / and down to PATH.
  std::string RelativeTo(const std::string &dir, const std::string &path) {
    return UpToRoot(dir) + path.substr(1);
  }

  // The modem's pty opened and set up as the tool does it, with short
  // time-outs: a read ends 20 ms after its last byte.
  void OpenModemPort() {
    const std::string device = Device(modem_.path.substr(5));
    port_ = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    DCB found;
    ASSERT_TRUE(GetCommState(port_, &found)) << GetLastError();
    DCB dcb = tool_line::Applied(found, 9600);
    ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 20;
    timeouts.ReadTotalTimeoutConstant = 200;
    timeouts.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  }
  void ClosePort() {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
  }

  // COMMAND written on the port, REPLY sent by the modem, and one read of
  // up to 128 bytes, as the probe asks.
  void Ask(const std::string &command, const std::string &reply) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port_, command.data(), DWORD(command.size()),
                          &written, nullptr));
    char echo[64];
    while (read(modem_.master, echo, sizeof echo) == ssize_t(sizeof echo)) {
    }
    if (!reply.empty()) {
      ASSERT_EQ(write(modem_.master, reply.data(), reply.size()),
                ssize_t(reply.size()));
    }
    char buffer[128];
    DWORD got = 0;
    ReadFile(port_, buffer, sizeof buffer, &got, nullptr);
    EXPECT_EQ(std::string(buffer, got), reply);
  }

  std::string root_, serial_, byId_, byPath_;
  Pty modem_, other_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

// The links that lead to a node below /dev, udev's relative ones and
// absolute ones alike, by-id first, each directory's in the order of their
// names, each with the name below /dev it leads to; every other entry is
// passed over.
TEST_F(LastingNames, OnlyLinksToANodeBelowDevCount) {
  const std::string ifNum =
      Link(byId_, "usb-Quectel_EC25_0123-if02-port0",
           RelativeTo(byId_, modem_.path));
  const std::string other =
      Link(byId_, "usb-FTDI_FT232R_A10K-if00-port0", other_.path);
  const std::string socket = Link(byPath_, "pci-0000:00:14.0-usb-0:2:1.0-port0",
                                  RelativeTo(byPath_, modem_.path));
  // Passed over: a link to nothing, a link to a link below /dev that leads
  // out of it (/dev/fd), a link out of /dev, a file that is no link, a
  // directory.
  Link(byId_, "usb-gone-if00-port0", "../../smsprobe-no-such-node");
  Link(byId_, "usb-via-fd-if00", "/dev/fd/" + std::to_string(modem_.slave));
  Link(byId_, "usb-out-of-dev-if00", "/proc/self/fd/0");
  const std::string plain = byId_ + "/usb-plain-file";
  const int fd = open(plain.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(mkdir((byPath_ + "/a-directory").c_str(), 0755), 0);
  // A node with the modem's very number, but outside /dev (root alone may
  // make one).
  const std::string outside = root_ + "/ttyUSB2";
  if (mknod(outside.c_str(), S_IFCHR | 0600, modem_.device) == 0) {
    Link(byPath_, "pci-outside-dev-port0", outside);
  } else {
    std::printf(
        "[   NOTE   ] a device node outside /dev: not made here (needs "
        "root); the run as root has it\n");
  }

  const std::vector<LastingName> names = ReadLastingNames();
  std::vector<std::string> got;
  for (const LastingName &name : names) {
    got.push_back(name.path +
                  (name.node == modem_.path.substr(5)   ? " modem"
                   : name.node == other_.path.substr(5) ? " other"
                                                        : " ?"));
  }
  const std::vector<std::string> want = {other + " other", ifNum + " modem",
                                         socket + " modem"};
  EXPECT_EQ(got, want);
}

TEST_F(LastingNames, NoSerialDirectoryNoNames) {
  SetLastingNamesDirForTesting((root_ + "/none").c_str());
  EXPECT_TRUE(ReadLastingNames().empty());
  // The directories as links are not read either: udev makes them as
  // directories.
  const std::string linked = root_ + "/linked";
  ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
  Link(linked, "by-id", byId_);
  Link(byId_, "usb-Quectel_EC25_0123-if02-port0", modem_.path);
  SetLastingNamesDirForTesting(linked.c_str());
  EXPECT_TRUE(ReadLastingNames().empty());
}

// The AT test answered with OK on the port, as its row would show OK: the
// report names the port with its links, once per scan. Any other
// dialogue, and a port without links, gives no line.
TEST_F(LastingNames, APortWhoseModemAnswersIsNamedWithItsLinks) {
  const std::string byId = Link(byId_, "usb-Quectel_EC25_0123-if02-port0",
                                RelativeTo(byId_, modem_.path));
  const std::string byPath =
      Link(byPath_, "pci-0000:00:14.0-usb-0:2:1.0-port0",
           RelativeTo(byPath_, modem_.path));
  Link(byId_, "usb-FTDI_FT232R_A10K-if00-port0", other_.path);
  const std::string line = "smsprobe: " + modem_.path.substr(5) +
                           " answers AT; lasting names: " + byId + ", " +
                           byPath + "\n";
  struct Step {
    const char *command;
    std::string reply;
  };
  struct Case {
    const char *label;
    std::vector<Step> steps;
    bool told;
  };
  const Case cases[] = {
      {"OK", {{"AT\r", "\r\nOK\r\n"}}, true},
      {"OK after the echo", {{"AT\r", "AT\r\r\nOK\r\n"}}, true},
      {"OK at the second of two AT tests",
       {{"AT\r", ""}, {"AT\r", "\r\nOK\r\n"}},
       true},
      {"OK to both AT tests, told once",
       {{"AT\r", "\r\nOK\r\n"}, {"AT\r", "\r\nOK\r\n"}},
       true},
      {"ERROR", {{"AT\r", "\r\nERROR\r\n"}}, false},
      {"no answer", {{"AT\r", ""}}, false},
      {"OK past a zero byte", {{"AT\r", std::string("\r\n\0OK\r\n", 7)}},
       false},
      {"ok in small letters", {{"AT\r", "\r\nok\r\n"}}, false},
      {"OK to another command", {{"AT+CSQ\r", "\r\nOK\r\n"}}, false},
      {"OK after another command that followed AT",
       {{"AT\r", ""}, {"AT+CCID\r", "\r\nOK\r\n"}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(OpenModemPort());
    for (const Step &step : c.steps) Ask(step.command, step.reply);
    ClosePort();
    EXPECT_EQ(TakePortReport(), c.told ? line : "");
    EXPECT_EQ(TakePortReport(), "") << "told once per scan";
  }

  // The links gone, as where udev made none: nothing to tell.
  ASSERT_EQ(unlink(byId.c_str()), 0);
  ASSERT_EQ(unlink(byPath.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(OpenModemPort());
  Ask("AT\r", "\r\nOK\r\n");
  EXPECT_EQ(TakePortReport(), "");
}

}  // namespace
