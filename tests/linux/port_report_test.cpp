// Why a port cannot be opened, as the Linux layer tells it after the table:
// on pseudo-terminals, held by a second process or closed to this user.
// Run as root and again as the ordinary user (asuser.*): root passes the
// checks of permission and of TIOCEXCL that a user meets, so where the two
// differ the test says which it saw.
#include "platform/linux/port_report.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/port_discovery.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_holders_testing.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/program_life.h"
#include "platform/platform.h"
#include "tests/device_name.h"
#include "tests/linux/helpers/privileges.h"

namespace {

constexpr char kAdvice[] =
    "smsprobe: serial ports belong to the group dialout; to join it: "
    "sudo usermod -aG dialout $USER, then log in again\n";

HANDLE OpenPort(const std::string &device) {
  return CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// Everything a file descriptor gives until its end.
std::string ReadAll(int fd) {
  std::string text;
  char piece[512];
  ssize_t n;
  while ((n = read(fd, piece, sizeof piece)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(piece, size_t(n));
  }
  return text;
}

// A pseudo-terminal whose slave is the port: \\.\pts/N, /dev/pts/N.
class PtyReasons : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetPortReportForTesting();
    char path[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, path, nullptr, nullptr), 0);
    path_ = path;
    ASSERT_EQ(path_.compare(0, 5, "/dev/"), 0) << path_;
    device_ = Device(path_.substr(5));
  }
  void TearDown() override {
    if (holder_ > 0) StopHolder();
    if (slave_ >= 0) {
      ioctl(slave_, TIOCNXCL);
      close(slave_);
    }
    if (master_ >= 0) close(master_);
    ForgetPortReportForTesting();
    ForgetPortHoldersForTesting();
  }

  // A second process that opens the port, takes the lock and/or TIOCEXCL,
  // names itself COMM and waits until it is let go.
  void StartHolder(bool lock, bool exclusive, const char *comm) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    std::fflush(stdout);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      close(ready[0]);
      close(release[1]);
      // A second node of the pty: the slave bound over a file, in a mount
      // namespace of the holder's own, so that nothing outlives the test.
      if (bindMount_ &&
          (unshare(CLONE_NEWNS) != 0 ||
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           close(open(holderPath_.c_str(), O_CREAT | O_WRONLY, 0600)) != 0 ||
           mount(path_.c_str(), holderPath_.c_str(), nullptr, MS_BIND,
                 nullptr) != 0)) {
        _exit(2);
      }
      const std::string node = holderPath_.empty() ? path_ : holderPath_;
      const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      char status = 'R';
      if (fd < 0 || (lock && flock(fd, LOCK_EX | LOCK_NB) != 0) ||
          (exclusive && ioctl(fd, TIOCEXCL) != 0) ||
          prctl(PR_SET_NAME, comm) != 0) {
        status = 'F';
      }
      if (write(ready[1], &status, 1) != 1) _exit(2);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      if (exclusive && fd >= 0) ioctl(fd, TIOCNXCL);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);
    ASSERT_EQ(status, 'R') << "the holder could not hold the port";
  }
  void StopHolder() {
    close(release_);
    int status = 0;
    EXPECT_EQ(waitpid(holder_, &status, 0), holder_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    holder_ = -1;
  }

  // What the report tells a child that opens the port ATTEMPTS times, each
  // refused with ERROR_ACCESS_DENIED, as the user nobody when the test runs
  // as root (as itself otherwise), in a scan of its own.
  std::string ToldToNobody(int attempts) {
    const passwd *nobody = getpwnam("nobody");
    EXPECT_NE(nobody, nullptr);
    if (nobody == nullptr) return "";
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 ||
           setuid(nobodyUid) != 0)) {
        _exit(3);
      }
      StartPortHolderScan();
      for (int attempt = 0; attempt < attempts; attempt++) {
        SetLastError(0);
        if (OpenPort(device_) != INVALID_HANDLE_VALUE) _exit(4);
        if (GetLastError() != ERROR_ACCESS_DENIED) _exit(5);
      }
      const std::string text = TakePortReport();
      const bool written =
          write(report[1], text.data(), text.size()) == ssize_t(text.size());
      _exit(written ? 0 : 6);
    }
    close(report[1]);
    const std::string told = ReadAll(report[0]);
    close(report[0]);
    int exitStatus = 0;
    EXPECT_EQ(waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0)
        << exitStatus;
    return told;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;    // /dev/pts/N
  std::string device_;  // \\.\pts/N
  pid_t holder_ = -1;
  int release_ = -1;
  std::string holderPath_;  // the node the holder opens, if not path_
  bool bindMount_ = false;  // holderPath_ is made a second node of the pty
};

constexpr char kModemManagerRemedy[] =
    "smsprobe: ModemManager takes modem ports: sudo systemctl stop "
    "ModemManager, or keep it off this modem for good with a udev rule that "
    "sets ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";

// Another program holds the port, whatever it took to guard it (a lock,
// TIOCEXCL, both, nothing), as root and as an ordinary user: the open fails
// as Windows fails it for a port in use (ERROR_ACCESS_DENIED), and the
// report names the port once, however often the scan tried it (at both
// rates), with its holder; a program known to take modem ports with what to
// do.
TEST_F(PtyReasons, APortHeldByAnotherProgramNamesItsHolder) {
  struct Case {
    const char *label;
    bool lock;
    bool exclusive;
    const char *comm;
    const char *shown;     // the name as the report shows it
    const char *remedies;  // the lines after the port's
  };
  const Case cases[] = {
      {"a lock", true, false, "holder-lock", "holder-lock", ""},
      {"a lock and TIOCEXCL", true, true, "holder-both", "holder-both", ""},
      {"TIOCEXCL alone", false, true, "holder-excl", "holder-excl", ""},
      {"nothing at all", false, false, "holder-none", "holder-none", ""},
      {"ModemManager", false, true, "ModemManager", "ModemManager",
       kModemManagerRemedy},
      {"a name with a control byte", true, false, "hold\x1b[2J", "hold?[2J",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(StartHolder(c.lock, c.exclusive, c.comm));
    StartPortHolderScan();
    for (int attempt = 0; attempt < 2; attempt++) {
      SetLastError(0);
      const HANDLE port = OpenPort(device_);
      EXPECT_EQ(port, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
      if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    EXPECT_EQ(TakePortReport(),
              "smsprobe: " + path_ + ": in use by " + c.shown + " (pid " +
                  std::to_string(holder_) + ")\n" + c.remedies);
    EXPECT_EQ(TakePortReport(), "") << "told once per scan";
    StopHolder();
    // Let go: the next scan opens the port and has nothing to tell.
    StartPortHolderScan();
    const HANDLE port = OpenPort(device_);
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    EXPECT_EQ(TakePortReport(), "");
  }
}

// The holder and the tool reach the terminal by other names: a by-id style
// link, a link below /dev, and (as root, where a mount is allowed) a second
// node of the pty, bound in the holder's own mount namespace. A pty's slave
// opens through no node that mknod makes (EIO), so that case is a serial
// device's on a fake /proc (port_holders_test).
TEST_F(PtyReasons, AnyNodeOfThePortIsThePort) {
  char pattern[] = "/tmp/port_report_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string byId = dir + "/usb-Quectel_EC25-if02-port0";
  ASSERT_EQ(symlink(path_.c_str(), byId.c_str()), 0);
  const std::string bound = dir + "/modem";
  const std::string devLink =
      "shm/smsprobe-port-reasons-" + std::to_string(getpid());
  ASSERT_EQ(symlink(path_.c_str(), ("/dev/" + devLink).c_str()), 0);
  struct Case {
    const char *label;
    std::string holderPath;
    std::string toolDevice;
    bool needsMount;
  };
  const Case cases[] = {
      {"the holder through a by-id link", byId, device_, false},
      {"the tool through a link below /dev", path_, Device(devLink), false},
      {"the holder through a second node", bound, device_, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsMount && !PassesExclusiveTerminals()) {
      std::printf(
          "[   NOTE   ] %s: not run here (needs root for the mount);"
          " the run as root has it\n",
          c.label);
      continue;
    }
    holderPath_ = c.holderPath;
    bindMount_ = c.needsMount;
    ASSERT_NO_FATAL_FAILURE(StartHolder(false, false, "holder-alias"));
    StartPortHolderScan();
    SetLastError(0);
    const HANDLE port = OpenPort(c.toolDevice);
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    const std::string told = TakePortReport();
    EXPECT_NE(told.find(": in use by holder-alias (pid " +
                        std::to_string(holder_) + ")\n"),
              std::string::npos)
        << told;
    StopHolder();
  }
  holderPath_.clear();
  bindMount_ = false;
  unlink(("/dev/" + devLink).c_str());
  const std::string command = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

// Root holds the port with TIOCEXCL under the name ModemManager; an ordinary
// user cannot see root's descriptors and is refused by TIOCEXCL: the report
// names the running programs known to take modem ports (the holder among
// them) and what to do.
TEST_F(PtyReasons, AHolderOutOfSightIsNamedByTheProgramsThatRun) {
  if (geteuid() != 0) {
    std::printf(
        "[   NOTE   ] not run here (needs root, to hold the port as "
        "another user); the run as root has it\n");
    return;
  }
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  ASSERT_NO_FATAL_FAILURE(StartHolder(false, true, "ModemManager"));
  const std::string told = ToldToNobody(1);
  // Other programs of the machine that are known may be named too.
  const std::string start = "smsprobe: " + path_ +
                            ": in use by another program; running here and "
                            "known to take modem ports: ";
  EXPECT_EQ(told.compare(0, start.size(), start), 0) << told;
  EXPECT_NE(told.find("ModemManager (pid " + std::to_string(holder_) + ")"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(kModemManagerRemedy), std::string::npos) << told;
}

// A port named twice in SMSPROBE_PORTS: the second open finds the first.
// Told on standard error; or, for the JSON document, in the record of
// each of the port's names (records of one name are not told apart here:
// the one that holds the port shows no reason), in the same words, with a
// reason of its own; then no longer on standard error.
TEST_F(PtyReasons, APortHeldByThisProgramSaysSo) {
  const std::string words =
      "already open in this program: the port is listed twice";
  const HANDLE first = OpenPort(device_);
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(OpenPort(device_), INVALID_HANDLE_VALUE);
  EXPECT_EQ(TakePortReport(), "smsprobe: " + path_ + ": " + words + "\n");

  for (int second = 0; second < 2; second++) {
    EXPECT_EQ(OpenPort(device_), INVALID_HANDLE_VALUE);
  }
  const PortIdentity port = PortToOpen(path_.substr(5).c_str());
  for (const char *record : {"the first record", "the second", "a third"}) {
    const PortNote note = TakePortNote(port);
    EXPECT_EQ(note.reason, PortReason::kListedTwice) << record;
    EXPECT_EQ(note.text, words) << record;
  }
  EXPECT_EQ(TakePortReport(), "");
  CloseHandle(first);
}

// What would let the user in, after the line of a port closed to it.
std::string JoinAdvice(const std::string &group) {
  return "smsprobe: members of the group " + group +
         " may open its ports; to join it: sudo usermod -aG " + group +
         " $USER, then log in again\n";
}
std::string RootOrUdevAdvice(const std::string &path) {
  return "smsprobe: joining a group would not open " + path +
         " above: run smsprobe as root (sudo smsprobe), or, where udev makes "
         "the devices, give them to the group dialout with a rule:\n"
         "smsprobe:   echo 'SUBSYSTEM==\"tty\", KERNEL==\"" +
         path.substr(5) +
         "\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee -a "
         "/etc/udev/rules.d/99-smsprobe.rules\n"
         "smsprobe:   then sudo udevadm control --reload, sudo udevadm "
         "trigger, and join dialout: sudo usermod -aG dialout $USER, then log "
         "in again\n";
}

// A pseudo-terminal closed to the user: its owner, group and mode, and no
// udev rule (udev makes no pseudo-terminal): run as its owner or as root.
const char kPtyAdvice[] =
    "smsprobe: a pseudo-terminal opens to its owner and to root only, and "
    "udev makes none: run smsprobe as the owner named above, or as root (sudo "
    "smsprobe)\n";

// Closed to this user. The user's own pty is made unreadable to its owner;
// as root the open runs in a child that has become nobody, and the device
// is given to a group with a mode first. The pty itself, opened, gets its
// detail and the pty's advice whatever its group and mode. The same node
// as a serial device's (a record of a UART) is advised by its group and
// mode: a device of the group dialout that the group may read and write
// needs only the advice to join dialout; another group that may read and
// write it, the advice to join that one; where no group that a user should
// join may open it, joining dialout would not help: root, or a udev rule
// that gives it to dialout.
TEST_F(PtyReasons, APortClosedToTheUserTellsWhatToDo) {
  struct Case {
    const char *label;
    const char *group;  // nullptr: the pty's own
    mode_t mode;
    enum { kDialout, kJoinOwnGroup, kRootOrUdev } advice;
  };
  const Case cases[] = {
      {"no mode at all", nullptr, 0, Case::kRootOrUdev},
      {"dialout, open to the group", "dialout", 0660, Case::kDialout},
      {"dialout, closed to the group", "dialout", 0600, Case::kRootOrUdev},
      {"dialout, read-only to the group", "dialout", 0640, Case::kRootOrUdev},
      {"uucp, open to the group", "uucp", 0660, Case::kJoinOwnGroup},
      {"uucp, write-only to the group", "uucp", 0620, Case::kRootOrUdev},
      {"root, open to the group", "root", 0660, Case::kRootOrUdev},
      {"tty, open to the group", "tty", 0660, Case::kRootOrUdev},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.group != nullptr) {
      const group *wanted = getgrnam(c.group);
      if (geteuid() != 0 || wanted == nullptr) {
        std::printf(
            "[   NOTE   ] %s: not run here (needs root and a group "
            "%s); the run as root has it\n",
            c.label, c.group);
        continue;
      }
      ASSERT_EQ(chown(path_.c_str(), uid_t(-1), wanted->gr_gid), 0);
    }
    ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    const passwd *owner = getpwuid(status.st_uid);
    const group *own = getgrgid(status.st_gid);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(own, nullptr);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(c.mode));
    const std::string denied = "smsprobe: " + path_ + ": permission denied";
    const std::string detail = std::string(" (owner ") + owner->pw_name +
                               ", group " + own->gr_name + ", mode " + mode +
                               ")";

    EXPECT_EQ(ToldToNobody(2), denied + detail + "\n" + kPtyAdvice);

    PortIdentity uart = IdentifyPort(path_.c_str() + 5);
    uart.pseudoTerminal = false;
    NoteRefusedOpen(uart, EACCES);
    std::string expected = denied;
    if (c.advice != Case::kDialout) expected += detail;
    expected += "\n";
    switch (c.advice) {
      case Case::kDialout:
        expected += kAdvice;
        break;
      case Case::kJoinOwnGroup:
        expected += JoinAdvice(c.group);
        break;
      case Case::kRootOrUdev:
        expected += RootOrUdevAdvice(path_);
        break;
    }
    EXPECT_EQ(TakePortReport(), expected);
  }
}

// Ports closed to the user, of every kind of advice, several of a kind:
// every block of advice once, in the order the ports first needed it. The
// nodes are ptys given groups and modes (as root); all but the last two
// are told as serial devices' (records of UARTs, with the kernel names of
// USB and ACM ports where no group would open them): the block for those
// is one, its rule matching both kinds of name. The last two, as the
// pseudo-terminals they are, get the pty's advice, once.
TEST(PortReasons, EachAdviceOnceInTheOrderNeeded) {
  // getgrnam's answer is overwritten by the next call: the numbers, now.
  const group *entry = getgrnam("dialout");
  const gid_t dialout = entry != nullptr ? entry->gr_gid : 0;
  entry = getgrnam("uucp");
  const gid_t uucp = entry != nullptr ? entry->gr_gid : 0;
  if (geteuid() != 0 || dialout == 0 || uucp == 0) {
    std::printf(
        "[   NOTE   ] not run here (needs root and the groups dialout and "
        "uucp); the run as root has it\n");
    return;
  }
  ForgetPortReportForTesting();
  struct Port {
    gid_t gid;
    mode_t mode;
    const char *kernelName;  // told as a UART of this name; null: the pty
    int master, slave;
    std::string path;
  };
  Port ports[] = {{uucp, 0660, "ttyS4", -1, -1, ""},
                  {dialout, 0660, "ttyS5", -1, -1, ""},
                  {dialout, 0600, "ttyUSB7", -1, -1, ""},
                  {uucp, 0660, "ttyS6", -1, -1, ""},
                  {dialout, 0600, "ttyACM3", -1, -1, ""},
                  {dialout, 0600, "ttyUSB2", -1, -1, ""},
                  {dialout, 0600, nullptr, -1, -1, ""},
                  {uucp, 0600, nullptr, -1, -1, ""}};
  for (Port &p : ports) {
    char path[128] = {};
    ASSERT_EQ(openpty(&p.master, &p.slave, path, nullptr, nullptr), 0);
    p.path = path;
    ASSERT_EQ(chown(path, uid_t(-1), p.gid), 0);
    ASSERT_EQ(chmod(path, p.mode), 0);
  }
  // Refusals as the open notes them; the mode is what makes the advice.
  for (const Port &p : ports) {
    PortIdentity record = IdentifyPort(p.path.c_str() + 5);
    if (p.kernelName != nullptr) {
      record.pseudoTerminal = false;
      record.kernelName = p.kernelName;
    }
    NoteRefusedOpen(record, EACCES);
  }
  const passwd *owner = getpwuid(geteuid());
  ASSERT_NE(owner, nullptr);
  auto detail = [&owner](const char *group, const char *mode) {
    return std::string(" (owner ") + owner->pw_name + ", group " + group +
           ", mode " + mode + ")";
  };
  std::string want;
  for (const Port &p : ports) {
    want += "smsprobe: " + p.path + ": permission denied";
    if (p.gid == uucp) want += detail("uucp", p.mode == 0660 ? "0660" : "0600");
    if (p.gid == dialout && p.mode == 0600) want += detail("dialout", "0600");
    want += "\n";
  }
  want += JoinAdvice("uucp") + kAdvice +
          "smsprobe: joining a group would not open the ttyUSB ports, the "
          "ttyACM ports above: run smsprobe as root (sudo smsprobe), or, where "
          "udev makes the devices, give them to the group dialout with a "
          "rule:\n"
          "smsprobe:   echo 'SUBSYSTEM==\"tty\", "
          "KERNEL==\"ttyUSB[0-9]*|ttyACM[0-9]*\", GROUP=\"dialout\", "
          "MODE=\"0660\"' | sudo tee -a /etc/udev/rules.d/99-smsprobe.rules\n"
          "smsprobe:   then sudo udevadm control --reload, sudo udevadm "
          "trigger, and join dialout: sudo usermod -aG dialout $USER, then log "
          "in again\n" +
          kPtyAdvice;
  EXPECT_EQ(TakePortReport(), want);
  for (Port &p : ports) {
    close(p.slave);
    close(p.master);
  }
}

// A node that is not there: a name of SMSPROBE_PORTS mistyped, a device
// unplugged. Told once per scan, however often the scan tried it.
TEST(PortReasons, AMissingNodeIsTold) {
  ForgetPortReportForTesting();
  for (int err : {ENOENT, ENOTDIR, ENODEV}) {
    SCOPED_TRACE(std::strerror(err));
    for (int attempt = 0; attempt < 2; attempt++) {
      EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB9"), err), err);
    }
    EXPECT_EQ(TakePortReport(), "smsprobe: /dev/ttyUSB9: no such device\n");
  }
  // Through the open, beside a refusal of another kind: the missing node
  // comes first, as the names that are not listed do.
  EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB0"), EACCES), EACCES);
  const HANDLE h = OpenPort(Device("smsprobe-no-such-device"));
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(TakePortReport(),
            std::string("smsprobe: /dev/smsprobe-no-such-device: no such "
                        "device\nsmsprobe: /dev/ttyUSB0: permission denied\n") +
                kAdvice);
}

// A port that cannot be opened for want of a descriptor: the limit it met,
// each port once, and once how to raise it. Through the open too, with the
// limit set so that the very next descriptor is past it.
TEST(PortReasons, ADescriptorShortageNamesTheLimit) {
  ForgetPortReportForTesting();
  const char kRaise[] =
      "smsprobe: each port held takes a descriptor; raise the limit: ulimit "
      "-n in the shell that starts smsprobe (ulimit -Hn shows how far it may "
      "go), or LimitNOFILE= in the [Service] section of a service's unit\n";
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The lowest free descriptor: with the limit there, no open succeeds.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = before;
  tight.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const HANDLE h = OpenPort(Device(name + 5));
  const DWORD error = GetLastError();
  EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB7"), EMFILE), EMFILE);
  EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB7"), EMFILE), EMFILE);
  EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB8"), ENFILE), ENFILE);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, DWORD(ERROR_TOO_MANY_OPEN_FILES));
  const std::string limit = ": not opened: the limit of open descriptors, " +
                            std::to_string(lowest) + ", is reached\n";
  EXPECT_EQ(TakePortReport(),
            std::string("smsprobe: ") + name + limit +
                "smsprobe: /dev/ttyUSB7" + limit +
                "smsprobe: /dev/ttyUSB8: not opened: the system's table of "
                "open files is full (fs.file-max)\n" +
                kRaise);
  close(master);
  close(slave);
}

// Ports probed in parallel answer in any order; the report names them in the
// order the scan first opened them, the list's, as one after another does.
TEST(PortReasons, AnswersAreToldInTheOrderThePortsWereOpened) {
  ForgetPortReportForTesting();
  PortIdentity first = IdentifyPort("ttyUSB3");
  first.facts.lastingNames = {"/dev/serial/by-id/usb-modem-if00-port0"};
  PortIdentity second = IdentifyPort("ttyUSB4");
  second.facts.lastingNames = {"/dev/serial/by-id/usb-modem-if01-port0"};
  NotePortOpened(first);
  NotePortOpened(second);
  // A reopen does not move a port.
  NotePortOpened(first);
  NotePortAnswers(second);
  NotePortAnswers(first);
  EXPECT_EQ(TakePortReport(),
            "smsprobe: ttyUSB3 answers AT; lasting names: "
            "/dev/serial/by-id/usb-modem-if00-port0\n"
            "smsprobe: ttyUSB4 answers AT; lasting names: "
            "/dev/serial/by-id/usb-modem-if01-port0\n");
}

// Every other failure of an open is told too, once per scan, in the
// system's own words for it (strerror).
TEST(PortReasons, OtherFailuresAreToldInTheSystemsWords) {
  ForgetPortReportForTesting();
  for (int err : {ENXIO, EISDIR, EIO, ENOTTY}) {
    SCOPED_TRACE(std::strerror(err));
    for (int attempt = 0; attempt < 2; attempt++) {
      EXPECT_EQ(NoteRefusedOpen(IdentifyPort("ttyUSB0"), err), err);
    }
    EXPECT_EQ(TakePortReport(), std::string("smsprobe: /dev/ttyUSB0: cannot "
                                            "be opened: ") +
                                    std::strerror(err) + "\n");
  }
}

// The report follows the table: standard output is flushed before it, both
// when the prompt's key read tells it and when the program ends without one
// (the exit routine, program_life.h).
// Standard output and error share one pipe here, as on a terminal.
TEST(PortReasons, TheReportComesAfterTheTable) {
  struct Case {
    const char *label;
    bool atExit;
  };
  const Case cases[] = {{"at the key read", false}, {"at the exit", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ForgetPortReportForTesting();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(out[1], STDERR_FILENO) < 0) {
        _exit(3);
      }
      close(out[1]);
      // Started as the tool is, its exit routine registered.
      if (c.atExit) StartProgram();
      // No line feed: the text stays in the buffer, on a terminal too.
      std::printf("the table and its prompt");
      NoteUnlistedPort("a-name-too-long-for-the-record",
                       UnlistedWhy::kLinkToNothing);
      if (c.atExit) std::exit(0);
      WritePortReport();
      WritePortReport();  // nothing more to tell
      _exit(0);
    }
    close(out[1]);
    const std::string got = ReadAll(out[0]);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got,
              "the table and its prompt"
              "smsprobe: SMSPROBE_PORTS: 'a-name-too-long-for-the-record' not "
              "listed: a link to nothing\n");
  }
  ForgetPortReportForTesting();
}

}  // namespace
