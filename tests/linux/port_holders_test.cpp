// Who else has a port open, on fake /proc trees and lock directories: the
// descriptors of other processes compared by device, not by name; UUCP lock
// files live and stale; the programs known to take modem ports where no
// holder can be seen; one reading of every process's descriptors per scan.
#include "platform/linux/port_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/below_dev_testing.h"
#include "platform/linux/descriptor_walk.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders_testing.h"
#include "platform/linux/port_report_testing.h"

namespace {

// What an ordinary user is told where no holder can be seen.
const char kOutOfSightHint[] =
    "the program that holds a port \"in use by another program\" belongs to "
    "another user, out of this user's sight: run as root to see it (sudo "
    "smsprobe, or sudo fuser -v on the port's device)";

// A fake /proc and two lock directories in a temp dir, and a real
// pseudo-terminal as the port.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/port_holders_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char *dir : {"/proc", "/lock1", "/lock2", "/nodes"}) {
      ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
    }
    SetPortHolderRootsForTesting(
        (root_ + "/proc").c_str(),
        (root_ + "/lock1:" + root_ + "/lock2").c_str());
    char path[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, path, nullptr, nullptr), 0);
    port_ = path;
    ASSERT_EQ(port_.compare(0, 5, "/dev/"), 0) << port_;
    record_ = IdentifyPort(port_.c_str() + 5);
    ASSERT_EQ(stat(port_.c_str(), &node_), 0);
  }
  void TearDown() override {
    ForgetPortHoldersForTesting();
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(master_);
    close(slave_);
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // A process of the fake tree: its comm, its command line (arguments
  // separated by NUL) and its descriptors' targets.
  void AddProcess(int pid, const std::string &comm,
                  const std::vector<std::string> &targets,
                  const std::string &cmdline = "") {
    const std::string dir = root_ + "/proc/" + std::to_string(pid);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteFile(dir + "/comm", comm + "\n");
    WriteFile(dir + "/cmdline", cmdline);
    ASSERT_EQ(mkdir((dir + "/fd").c_str(), 0755), 0);
    int fd = 0;
    for (const std::string &target : targets) {
      const std::string link = dir + "/fd/" + std::to_string(fd++);
      ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    }
  }

  void WriteFile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  // A process that lives until the test ends.
  pid_t LiveProcess() {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    children_.push_back(child);
    return child;
  }

  // The pid of a process that has ended.
  static pid_t DeadProcess() {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  bool Held() { return PortHeldByOther(record_, node_.st_rdev, node_); }

  std::string root_;
  int master_ = -1;
  int slave_ = -1;
  std::string port_;  // /dev/pts/N
  PortIdentity record_;
  struct stat node_ {};
  std::vector<pid_t> children_;
};

// Any node of the port counts, whatever its name or path; other devices,
// and a pty's number on another devpts instance, do not.
TEST_F(FakeProc, HoldersAreFoundByTheirDeviceNotByTheName) {
  const bool root = geteuid() == 0;
  // By-id names are links to the node; a link of a link is followed too.
  const std::string byId = root_ + "/nodes/usb-Quectel_EC25-if02-port0";
  ASSERT_EQ(symlink(port_.c_str(), byId.c_str()), 0);
  const std::string byPath = root_ + "/nodes/pci-0000:00:14.0-usb-0:2:1.2";
  ASSERT_EQ(symlink(byId.c_str(), byPath.c_str()), 0);
  char other[128] = {};
  int otherMaster = -1, otherSlave = -1;
  ASSERT_EQ(openpty(&otherMaster, &otherSlave, other, nullptr, nullptr), 0);
  struct Case {
    const char *label;
    std::string target;  // the holder's descriptor
    bool rootOnly;       // made with mknod
    bool held;
  };
  const std::string sameNumber = root_ + "/nodes/same-number";
  const std::vector<Case> cases = {
      {"the port's own node", port_, false, true},
      {"a by-id link", byId, false, true},
      {"a link to a link", byPath, false, true},
      {"the same number on another devpts instance", sameNumber, true, false},
      {"another terminal", other, false, false},
      {"no terminal", "/dev/null", false, false},
      {"a descriptor whose target is gone", root_ + "/nodes/gone", false,
       false},
  };
  int pid = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.rootOnly && !root) {
      std::printf("[   NOTE   ] %s: not run here (mknod needs root)\n",
                  c.label);
      continue;
    }
    if (c.target == sameNumber) {
      ASSERT_EQ(mknod(sameNumber.c_str(), S_IFCHR | 0600, node_.st_rdev), 0);
    }
    pid++;
    ASSERT_NO_FATAL_FAILURE(AddProcess(pid, "holder", {"/dev/null", c.target}));
    StartPortHolderScan();
    EXPECT_EQ(Held(), c.held);
    EXPECT_EQ(DescribePortHolders(record_).why,
              c.held ? "in use by holder (pid " + std::to_string(pid) + ")"
                     : "in use by another program");
    const std::string command =
        "rm -rf '" + root_ + "/proc/" + std::to_string(pid) + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  close(otherMaster);
  close(otherSlave);
}

// A second node made with mknod for a serial device (not a pty, whose slave
// opens only through its own devpts): another process holding the device
// through it holds the port. The node and the port are fake nodes of one
// number; only their numbers are read.
TEST_F(FakeProc, ASecondNodeMadeWithMknodIsTheSameDevice) {
  if (geteuid() != 0) {
    std::printf("[   NOTE   ] not run here (mknod needs root)\n");
    return;
  }
  const dev_t ttyUsb0 = makedev(188, 0);
  const std::string port = root_ + "/nodes/ttyUSB0";
  const std::string second = root_ + "/nodes/modem";
  const std::string otherPort = root_ + "/nodes/ttyUSB1";
  ASSERT_EQ(mknod(port.c_str(), S_IFCHR | 0600, ttyUsb0), 0);
  ASSERT_EQ(mknod(second.c_str(), S_IFCHR | 0600, ttyUsb0), 0);
  ASSERT_EQ(mknod(otherPort.c_str(), S_IFCHR | 0600, makedev(188, 1)), 0);
  ASSERT_NO_FATAL_FAILURE(AddProcess(201, "minicom", {second}));
  ASSERT_NO_FATAL_FAILURE(AddProcess(202, "screen", {otherPort}));
  ASSERT_NO_FATAL_FAILURE(AddProcess(203, "picocom", {second, port}));
  struct stat node {};
  ASSERT_EQ(stat(port.c_str(), &node), 0);
  SetDevRootForTesting((root_ + "/nodes").c_str());
  const PortIdentity record = IdentifyPort("ttyUSB0");
  SetDevRootForTesting(nullptr);
  StartPortHolderScan();
  EXPECT_TRUE(PortHeldByOther(record, ttyUsb0, node));
  EXPECT_EQ(DescribePortHolders(record).why,
            "in use by minicom (pid 201), picocom (pid 203)");
}

// The descriptors of every process are read once per scan, at its first
// check, however many ports it checks; before any scan, at every check.
TEST_F(FakeProc, EveryProcessIsReadOncePerScan) {
  ASSERT_NO_FATAL_FAILURE(AddProcess(301, "holder", {"/dev/null"}));
  const int before = PortHolderWalksForTesting();
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Held());
  EXPECT_EQ(PortHolderWalksForTesting() - before, 3) << "no scan: each check";
  for (int scan = 1; scan <= 2; scan++) {
    SCOPED_TRACE(scan);
    StartPortHolderScan();
    const int atStart = PortHolderWalksForTesting();
    for (int i = 0; i < 32; i++) EXPECT_FALSE(Held());
    DescribePortHolders(record_);
    EXPECT_EQ(PortHolderWalksForTesting() - atStart, 1);
  }
}

// A crowded machine, a fifth more descriptors than the walk reads alone
// (kDescriptorsReadAlone), whose walk is shared among threads past its
// first part: every holder is found, wherever it comes in the walk, and
// none twice; the other processes' sockets, pipes, devices and files are
// none. Each holder's descriptor on the port sits among many of other
// things.
TEST_F(FakeProc, EveryHolderIsFoundOnACrowdedMachine) {
  const std::set<int> holders = {1000, 1001, 1450, 1777, 1999};
  constexpr int kProcesses = 1000;
  constexpr size_t kKinds = 6;
  constexpr size_t kRounds =
      kDescriptorsReadAlone * 6 / 5 / kProcesses / kKinds;
  std::vector<std::string> crowd;
  for (size_t i = 0; i < kRounds; i++) {
    for (const std::string &target :
         {std::string("socket:[4242]"), std::string("pipe:[77]"),
          std::string("anon_inode:[eventfd]"), std::string("/dev/null"),
          std::string("/dev/zero"), root_ + "/lock1"}) {
      crowd.push_back(target);
    }
  }
  ASSERT_EQ(crowd.size(), kRounds * kKinds);
  for (int pid = 1000; pid < 1000 + kProcesses; pid++) {
    std::vector<std::string> targets = crowd;
    if (holders.count(pid) != 0) targets.insert(targets.begin() + 33, port_);
    ASSERT_NO_FATAL_FAILURE(
        AddProcess(pid, "p" + std::to_string(pid), targets));
  }
  std::string want = "in use by ";
  for (int pid : holders) {
    if (pid != *holders.begin()) want += ", ";
    want += "p" + std::to_string(pid) + " (pid " + std::to_string(pid) + ")";
  }
  for (int scan = 1; scan <= 3; scan++) {
    SCOPED_TRACE(scan);
    StartPortHolderScan();
    EXPECT_TRUE(Held());
    EXPECT_EQ(DescribePortHolders(record_).why, want);
  }
}

// LCK..NAME in either lock directory, with the pid of a live process in
// ASCII (as every program of today writes it) or as 4 binary bytes (old
// UUCP): held, and told as the lock file, with its process, and how to tell
// whether it is stale. A dead pid, our own, or no pid at all: ignored.
TEST_F(FakeProc, LockFilesOfLiveProcessesHoldThePort) {
  const pid_t live = LiveProcess();
  const pid_t dead = DeadProcess();
  ASSERT_GT(live, 0);
  ASSERT_NO_FATAL_FAILURE(AddProcess(live, "minicom", {}));
  const std::string base = port_.substr(port_.rfind('/') + 1);  // "3"
  const std::string below = "pts_" + base;                      // pts/3
  auto ascii = [](pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return std::string(text);
  };
  auto binary = [](pid_t pid) {
    const int32_t value = pid;
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
  };
  struct Case {
    const char *label;
    const char *dir;
    std::string name;
    std::string content;
    bool held;
  };
  const std::vector<Case> cases = {
      {"ASCII, live", "/lock1", base, ascii(live), true},
      {"ASCII without padding, live", "/lock2", base,
       std::to_string(live) + "\n", true},
      {"binary, live", "/lock2", base, binary(live), true},
      {"named by the path below /dev", "/lock1", below, ascii(live), true},
      {"ASCII, dead", "/lock1", base, ascii(dead), false},
      {"binary, dead", "/lock2", base, binary(dead), false},
      {"our own pid", "/lock1", base, ascii(getpid()), false},
      {"no pid", "/lock1", base, "", false},
      {"not a pid", "/lock1", base, "hello, world\n", false},
      {"another port's", "/lock1", base + "0", ascii(live), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = root_ + c.dir + "/LCK.." + c.name;
    ASSERT_NO_FATAL_FAILURE(WriteFile(file, c.content));
    StartPortHolderScan();
    EXPECT_EQ(Held(), c.held);
    const PortHolderReport report = DescribePortHolders(record_);
    const std::string pid = std::to_string(live);
    EXPECT_EQ(report.why,
              c.held ? "locked by " + file + " for pid " + pid + " (minicom)"
                     : "in use by another program");
    if (c.held) {
      EXPECT_EQ(
          report.remedies,
          std::vector<std::string>{
              "a lock file is stale when its program does not use the "
              "port: sudo fuser -v " +
              record_.node + " lists the programs that do; only where pid " +
              pid + " is not among them, remove the lock: sudo rm " + file});
    }
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// A lock directory is open to every user, who may put anything under a
// lock's name. None of it is a lock, and none of it is waited for: a FIFO
// (with or without a writer), a directory, a link (to a true lock file, or
// to the port itself) and, as root, a device node. A read that waited
// would be ended by the alarm, and the test with it.
TEST_F(FakeProc, ALockNameThatIsNoRegularFileIsNoLock) {
  const pid_t live = LiveProcess();
  ASSERT_GT(live, 0);
  ASSERT_NO_FATAL_FAILURE(AddProcess(live, "minicom", {}));
  const std::string lock =
      root_ + "/lock1/LCK.." + port_.substr(port_.rfind('/') + 1);
  const std::string trueLock = root_ + "/nodes/true-lock";
  ASSERT_NO_FATAL_FAILURE(WriteFile(trueLock, std::to_string(live) + "\n"));
  struct Case {
    const char *label;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"a FIFO without a writer",
       [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); }},
      {"a FIFO whose writer writes a live pid",
       [&] {
         ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
         std::fflush(stdout);
         const pid_t writer = fork();
         if (writer == 0) {
           const int fd = open(lock.c_str(), O_WRONLY);
           const std::string pid = std::to_string(live) + "\n";
           for (;;) {
             if (write(fd, pid.data(), pid.size()) < 0) _exit(1);
           }
         }
         children_.push_back(writer);
       }},
      {"a directory", [&] { ASSERT_EQ(mkdir(lock.c_str(), 0755), 0); }},
      {"a link to a lock file of a live process",
       [&] { ASSERT_EQ(symlink(trueLock.c_str(), lock.c_str()), 0); }},
      {"a link to the port",
       [&] { ASSERT_EQ(symlink(port_.c_str(), lock.c_str()), 0); }},
  };
  if (geteuid() == 0) {
    cases.push_back(
        {"a node of the port made with mknod", [&] {
           ASSERT_EQ(mknod(lock.c_str(), S_IFCHR | 0600, node_.st_rdev), 0);
         }});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(c.make());
    alarm(10);
    StartPortHolderScan();
    EXPECT_FALSE(Held());
    EXPECT_EQ(DescribePortHolders(record_).why, "in use by another program");
    alarm(0);
    const std::string remove = "rm -rf '" + lock + "'";
    ASSERT_EQ(system(remove.c_str()), 0);
  }
}

// No holder in sight (another user's process, which hides its descriptors):
// the running programs known to take modem ports are named, each with its
// remedy once; a getty only on the port its command line names. A holder
// that is seen and known gets its remedy too.
TEST_F(FakeProc, KnownProgramsAreNamedWithWhatToDo) {
  const std::string mmRemedy =
      "ModemManager takes modem ports: sudo systemctl stop ModemManager, or "
      "keep it off this modem for good with a udev rule that sets "
      "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
  const std::string gpsdRemedy =
      "gpsd takes serial ports: sudo systemctl stop gpsd.socket gpsd";
  // A command line as /proc has it: each argument ends in a NUL.
  auto args = [](const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) line += word + '\0';
    return line;
  };
  ASSERT_NO_FATAL_FAILURE(AddProcess(401, "bash", {}, args({"bash"})));
  ASSERT_NO_FATAL_FAILURE(AddProcess(402, "gpsd", {}));
  ASSERT_NO_FATAL_FAILURE(AddProcess(410, "ModemManager", {}));
  ASSERT_NO_FATAL_FAILURE(
      AddProcess(420, "agetty", {},
                 args({"/sbin/agetty", "-o", "-p -- \\u", "--keep-baud",
                       "115200,57600,38400,9600", "ttyS0", "vt220"})));
  ASSERT_NO_FATAL_FAILURE(
      AddProcess(421, "agetty", {}, args({"/sbin/agetty", "/dev/ttyS1"})));
  ASSERT_NO_FATAL_FAILURE(AddProcess(430, "ModemManager", {port_}));
  struct Case {
    std::string name;
    std::string why;
    std::vector<std::string> remedies;
  };
  const std::vector<Case> cases = {
      {"ttyS0",
       "in use by another program; running here and known to take modem "
       "ports: gpsd (pid 402), ModemManager (pid 410), agetty (pid 420), "
       "ModemManager (pid 430)",
       {gpsdRemedy, mmRemedy,
        "agetty (pid 420) is a serial console login on ttyS0: sudo "
        "systemctl stop serial-getty@ttyS0.service"}},
      {"ttyS1",
       "in use by another program; running here and known to take modem "
       "ports: gpsd (pid 402), ModemManager (pid 410), agetty (pid 421), "
       "ModemManager (pid 430)",
       {gpsdRemedy, mmRemedy,
        "agetty (pid 421) is a serial console login on ttyS1: sudo "
        "systemctl stop serial-getty@ttyS1.service"}},
      {port_.substr(5), "in use by ModemManager (pid 430)", {mmRemedy}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    StartPortHolderScan();
    const PortHolderReport report =
        DescribePortHolders(IdentifyPort(c.name.c_str()));
    EXPECT_EQ(report.why, c.why);
    // No holder seen: as an ordinary user, how to see it.
    if (geteuid() != 0 && c.why.rfind("in use by another program", 0) == 0) {
      c.remedies.push_back(kOutOfSightHint);
    }
    EXPECT_EQ(report.remedies, c.remedies);
  }
}

// No holder, and no program known to take modem ports: as root, nothing
// more than "in use"; as an ordinary user, to whom other users' holders are
// out of sight, the one hint that root would see the holder.
TEST_F(FakeProc, NoKnownProgramMeansNoMoreThanInUse) {
  ASSERT_NO_FATAL_FAILURE(AddProcess(501, "bash", {"/dev/null"}));
  ASSERT_NO_FATAL_FAILURE(AddProcess(502, "ModemManagerX", {}));
  StartPortHolderScan();
  const PortHolderReport report = DescribePortHolders(IdentifyPort("ttyUSB0"));
  EXPECT_EQ(report.why, "in use by another program");
  EXPECT_EQ(report.remedies, geteuid() == 0
                                 ? std::vector<std::string>{}
                                 : std::vector<std::string>{kOutOfSightHint});
}

}  // namespace
