// What the kernel counts a device as: a terminal, another kind, or none, from a
// fake sysfs
// (/sys/dev/char/MAJOR:MINOR with its subsystem link) and a fake
// /proc/tty/drivers; then the machine's own: a pty's slave, /dev/tty and
// /dev/null. The system's own terminals, by their numbers.
#include "platform/linux/kernel_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/kernel_terminal_testing.h"

namespace {

class KernelTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kernel_terminal_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    ASSERT_EQ(mkdir((root_ + "/char").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/class").c_str(), 0755), 0);
    for (const char *subsystem : {"tty", "mem", "watchdog", "misc"}) {
      ASSERT_EQ(mkdir((root_ + "/class/" + subsystem).c_str(), 0755), 0);
    }
    FILE *drivers = fopen((root_ + "/drivers").c_str(), "w");
    ASSERT_NE(drivers, nullptr);
    std::fputs(
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "/dev/ptmx            /dev/ptmx       5       2 system\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n",
        drivers);
    fclose(drivers);
    SetKernelTerminalRootsForTesting((root_ + "/char").c_str(),
                                     (root_ + "/drivers").c_str());
  }
  void TearDown() override {
    SetKernelTerminalRootsForTesting(nullptr, nullptr);
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // The entry MAJOR:MINOR of a device of SUBSYSTEM (null: no subsystem link).
  void Entry(unsigned devMajor, unsigned devMinor, const char *subsystem) {
    const std::string entry = root_ + "/char/" + std::to_string(devMajor) +
                              ":" + std::to_string(devMinor);
    ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
    if (subsystem != nullptr) {
      ASSERT_EQ(symlink((root_ + "/class/" + subsystem).c_str(),
                        (entry + "/subsystem").c_str()),
                0);
    }
  }
  std::string root_;
};

TEST_F(KernelTerminal, TheSubsystemOrThePtyDriverSays) {
  Entry(188, 2, "tty");       // ttyUSB2
  Entry(4, 64, "tty");        // ttyS0
  Entry(1, 3, "mem");         // /dev/null
  Entry(10, 130, "misc");     // /dev/watchdog
  Entry(245, 0, "watchdog");  // /dev/watchdog0
  Entry(21, 0, nullptr);      // an entry without its link
  constexpr KernelDevice kTerminal = KernelDevice::kTerminal;
  constexpr KernelDevice kOther = KernelDevice::kOther;
  constexpr KernelDevice kAbsent = KernelDevice::kAbsent;
  struct Case {
    const char *label;
    dev_t device;
    KernelDevice kind;
  };
  const Case cases[] = {
      {"a USB serial port", makedev(188, 2), kTerminal},
      {"a UART", makedev(4, 64), kTerminal},
      {"the null device", makedev(1, 3), kOther},
      {"a watchdog (misc)", makedev(10, 130), kOther},
      {"a watchdog (its own class)", makedev(245, 0), kOther},
      {"an entry without a subsystem", makedev(21, 0), kOther},
      // No entry at all: the drivers' list, pty slaves only; else no device
      // (a USB port unplugged, its node left behind).
      {"a pty's slave", makedev(136, 7), kTerminal},
      {"the last pty slave the driver lists", makedev(136, 1048575), kTerminal},
      {"a pty's master", makedev(128, 7), kAbsent},
      {"a USB port unplugged", makedev(188, 9), kAbsent},
      {"a number nobody lists", makedev(240, 1), kAbsent},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KernelDeviceKind(c.device), c.kind) << c.label;
  }
  // The drivers' list unreadable: a pty's slave by the kernel's majors.
  SetKernelTerminalRootsForTesting((root_ + "/char").c_str(),
                                   (root_ + "/no-drivers").c_str());
  EXPECT_EQ(KernelDeviceKind(makedev(136, 7)), kTerminal);
  EXPECT_EQ(KernelDeviceKind(makedev(188, 9)), kAbsent);
}

// The system's own terminals, by the numbers the kernel gives them; the
// numbers beside them are ports (4:64 is ttyS0) or other devices.
TEST(SystemTerminals, KnownByTheirNumbers) {
  struct Case {
    const char *label;
    dev_t device;
    SystemTerminal which;
  };
  const Case cases[] = {
      {"/dev/tty", makedev(5, 0), SystemTerminal::kControlling},
      {"/dev/console", makedev(5, 1), SystemTerminal::kConsole},
      {"/dev/ptmx", makedev(5, 2), SystemTerminal::kPtyMultiplexer},
      {"/dev/tty0", makedev(4, 0), SystemTerminal::kVirtualConsole},
      {"/dev/tty1", makedev(4, 1), SystemTerminal::kVirtualConsole},
      {"/dev/tty63", makedev(4, 63), SystemTerminal::kVirtualConsole},
      {"/dev/ttyS0", makedev(4, 64), SystemTerminal::kNone},
      {"/dev/ttyS31", makedev(4, 95), SystemTerminal::kNone},
      {"/dev/ttyprintk", makedev(5, 3), SystemTerminal::kNone},
      {"a pty's slave", makedev(136, 0), SystemTerminal::kNone},
      {"a pty's slave 1", makedev(136, 1), SystemTerminal::kNone},
      {"a pty's slave 2", makedev(136, 2), SystemTerminal::kNone},
      {"/dev/ttyUSB0", makedev(188, 0), SystemTerminal::kNone},
      {"/dev/ttyACM1", makedev(166, 1), SystemTerminal::kNone},
      {"/dev/null", makedev(1, 3), SystemTerminal::kNone},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SystemTerminalOf(c.device), c.which) << c.label;
  }
}

// The machine's own nodes, as its kernel numbers them.
TEST(KernelTerminalOfTheMachine, ItsOwnTerminalsAreTheSystems) {
  struct Node {
    const char *path;
    SystemTerminal which;
  };
  for (const Node &node : {Node{"/dev/tty", SystemTerminal::kControlling},
                           Node{"/dev/ptmx", SystemTerminal::kPtyMultiplexer},
                           Node{"/dev/pts/ptmx",
                                SystemTerminal::kPtyMultiplexer}}) {
    struct stat status {};
    ASSERT_EQ(stat(node.path, &status), 0) << node.path;
    EXPECT_EQ(SystemTerminalOf(status.st_rdev), node.which) << node.path;
  }
}

TEST(KernelTerminalOfTheMachine, PtyAndTtyAreTerminalsNullIsNot) {
  int master = -1;
  int slave = -1;
  char path[128] = {};
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  struct stat status {};
  ASSERT_EQ(stat(path, &status), 0);
  EXPECT_EQ(KernelDeviceKind(status.st_rdev), KernelDevice::kTerminal) << path;
  close(slave);
  close(master);
  ASSERT_EQ(stat("/dev/tty", &status), 0);
  EXPECT_EQ(KernelDeviceKind(status.st_rdev), KernelDevice::kTerminal);
  for (const char *node : {"/dev/null", "/dev/zero", "/dev/full"}) {
    ASSERT_EQ(stat(node, &status), 0);
    EXPECT_EQ(KernelDeviceKind(status.st_rdev), KernelDevice::kOther) << node;
  }
}

}  // namespace
