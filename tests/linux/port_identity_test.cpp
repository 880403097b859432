// The records of the ports (port_identity.h), built by port discovery from
// a fake sysfs and /dev tree as the kernel and udev lay them out: a USB
// modem with two interfaces (usb-serial), an ACM modem, a UART; a pty from
// the real /dev; and a port named in SMSPROBE_PORTS by a link, which gets
// its kernel name's lock file and holders. Then the same records as the
// JSON document reads them (TakePortFacts).
#include "platform/linux/port_identity.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/linux/below_dev_testing.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_discovery_testing.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_holders_testing.h"
#include "platform/linux/port_report.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/serial_port.h"
#include "platform/platform.h"
#include "tests/device_name.h"

namespace {

// A record as one line, every field named, so that a difference shows.
std::string Shown(const PortIdentity &port, const std::string &root) {
  auto local = [&](const std::string &path) {
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size())
                                                   : path;
  };
  const PortFacts &facts = port.facts;
  std::string text = facts.name + ": opens " + local(facts.devicePath) +
                     ", kernel " + port.kernelName + " at " + local(port.node) +
                     ", device " + std::to_string(major(port.device)) + ":" +
                     std::to_string(minor(port.device)) + ", driver '" +
                     port.driver + "'";
  if (port.pseudoTerminal) text += ", pty";
  text += ", description '" + facts.description + "'";
  if (facts.usb) {
    const UsbIdentity &u = facts.usbIdentity;
    text += ", usb " + u.vendor + ":" + u.product + " '" + u.manufacturer +
            "' '" + u.model + "' serial '" + u.serial + "' interface " +
            std::to_string(u.interfaceNumber) + " at " + u.location;
  }
  for (const std::string &link : facts.lastingNames) {
    text += ", lasting " + local(link);
  }
  return text;
}

class PortRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/port_identity_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    unsetenv("SMSPROBE_PORTS");
    SetSysfsRootForTesting((root_ + "/sys/class/tty").c_str());
    SetDevRootForTesting((root_ + "/dev").c_str());
    ASSERT_NO_FATAL_FAILURE(MakeTree());
  }
  void TearDown() override {
    unsetenv("SMSPROBE_PORTS");
    SetSysfsRootForTesting(nullptr);
    SetDevRootForTesting(nullptr);
    ForgetPortHoldersForTesting();
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // A directory below the root, its parents included.
  void Dir(const std::string &relative) {
    std::string path = root_;
    size_t start = 0;
    while (start < relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      path += "/" + relative.substr(start, end - start);
      if (mkdir(path.c_str(), 0755) != 0) {
        ASSERT_EQ(errno, EEXIST) << path;
      }
      start = end + 1;
    }
  }
  void File(const std::string &relative, const std::string &text) {
    const size_t slash = relative.rfind('/');
    ASSERT_NO_FATAL_FAILURE(Dir(relative.substr(0, slash)));
    FILE *f = fopen((root_ + "/" + relative).c_str(), "w");
    ASSERT_NE(f, nullptr) << relative;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  void Link(const std::string &relative, const std::string &target) {
    const size_t slash = relative.rfind('/');
    ASSERT_NO_FATAL_FAILURE(Dir(relative.substr(0, slash)));
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + relative).c_str()), 0)
        << relative;
  }
  // sys/devices/DEVICE bound to DRIVER.
  void Bound(const std::string &device, const std::string &driver) {
    ASSERT_NO_FATAL_FAILURE(Dir("sys/bus/drivers/" + driver));
    ASSERT_NO_FATAL_FAILURE(Dir("sys/devices/" + device));
    Link("sys/devices/" + device + "/driver",
         root_ + "/sys/bus/drivers/" + driver);
  }
  // The tty NAME of sysfs, its device sys/devices/DEVICE, its number DEV;
  // its node below dev/ (a plain file: only its name is read).
  void Tty(const std::string &name, const std::string &device,
           const std::string &dev) {
    ASSERT_NO_FATAL_FAILURE(File("sys/class/tty/" + name + "/dev", dev + "\n"));
    Link("sys/class/tty/" + name + "/device", "../../../devices/" + device);
    ASSERT_NO_FATAL_FAILURE(File("dev/" + name, ""));
  }

  void MakeTree() {
    // A USB modem, its interfaces 02 and 03 each a usb-serial port.
    const std::string modem = "pci0000:00/0000:00:14.0/usb1/1-1";
    File("sys/devices/" + modem + "/idVendor", "2c7c\n");
    File("sys/devices/" + modem + "/idProduct", "0125\n");
    File("sys/devices/" + modem + "/manufacturer", "Quectel\n");
    File("sys/devices/" + modem + "/product", "EC25\n");
    File("sys/devices/" + modem + "/serial", "0123\n");
    for (const char *interface : {"02", "03"}) {
      const std::string dir = modem + "/1-1:1." + std::string(1, interface[1]);
      const std::string tty = std::string("ttyUSB") + interface[1];
      Bound(dir, "option");
      File("sys/devices/" + dir + "/bInterfaceNumber",
           interface + std::string("\n"));
      // The first interface names itself; the second gives no string.
      if (interface[1] == '2') {
        File("sys/devices/" + dir + "/interface", "Quectel USB AT Port\n");
      }
      Bound(dir + "/" + tty, "option1");
      Tty(tty, dir + "/" + tty, std::string("188:") + interface[1]);
      Link("dev/serial/by-id/usb-Quectel_EC25_0123-if" +
               std::string(interface) + "-port0",
           "../../" + tty);
      Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1." +
               std::string(1, interface[1]) + "-port0",
           "../../" + tty);
    }
    // An ACM modem: its tty's device is the interface itself.
    const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-2";
    File("sys/devices/" + acm + "/idVendor", "1546\n");
    File("sys/devices/" + acm + "/idProduct", "01a7\n");
    File("sys/devices/" + acm + "/manufacturer", "u-blox AG\n");
    File("sys/devices/" + acm + "/product", "u-blox 7\n");
    Bound(acm + "/1-2:1.0", "cdc_acm");
    File("sys/devices/" + acm + "/1-2:1.0/bInterfaceNumber", "00\n");
    Tty("ttyACM0", acm + "/1-2:1.0", "166:0");
    Link("dev/serial/by-id/usb-u-blox_AG_u-blox_7-if00", "../../ttyACM0");
    // A converter with no strings of its own, behind a hub's port 4.
    const std::string ftdi = "pci0000:00/0000:00:14.0/usb1/1-3/1-3.4";
    File("sys/devices/" + ftdi + "/idVendor", "0403\n");
    File("sys/devices/" + ftdi + "/idProduct", "6001\n");
    Bound(ftdi + "/1-3.4:1.0", "ftdi_sio");
    File("sys/devices/" + ftdi + "/1-3.4:1.0/bInterfaceNumber", "00\n");
    Bound(ftdi + "/1-3.4:1.0/ttyUSB0", "ftdi_sio");
    Tty("ttyUSB0", ftdi + "/1-3.4:1.0/ttyUSB0", "188:0");
    // A UART of the serial core, under its port and ctrl devices.
    Bound("platform/fe201000.serial", "uart-pl011");
    Bound("platform/fe201000.serial/fe201000.serial:0", "ctrl");
    Bound("platform/fe201000.serial/fe201000.serial:0/fe201000.serial:0.0",
          "port");
    Tty("ttyAMA0",
        "platform/fe201000.serial/fe201000.serial:0/fe201000.serial:0.0",
        "204:64");
    // A name a udev rule made for the modem's first interface.
    Link("dev/modem", "ttyUSB2");
  }

  // A process that lives until the test ends, seen in a fake /proc (from
  // SetPortHolderRootsForTesting) with the command name COMM and the
  // command line ARGS.
  pid_t LiveProcess(const std::string &comm, const std::string &args) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    children_.push_back(child);
    const std::string dir = "proc/" + std::to_string(child);
    File(dir + "/comm", comm + "\n");
    File(dir + "/cmdline", args);
    Dir(dir + "/fd");
    return child;
  }

  std::string root_;
  std::vector<pid_t> children_;
};

const char kIf02[] =
    ", description 'Quectel USB AT Port', usb 2c7c:0125 'Quectel' 'EC25' "
    "serial '0123' interface 2 at 1-1, lasting "
    "/dev/serial/by-id/usb-Quectel_EC25_0123-if02-port0, lasting "
    "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.2-port0";

// The machine's list: one record per port, each read from sysfs and udev's
// links; two interfaces of one modem share its USB facts and its location
// and keep their own number, interface, description and links. The
// description is the interface's string, else the device's product
// string, else none.
TEST_F(PortRecords, TheListGivesEachPortItsRecord) {
  std::vector<std::string> shown;
  for (const PortIdentity &port : DiscoverPorts()) {
    shown.push_back(Shown(port, root_));
  }
  const std::vector<std::string> want = {
      "ttyACM0: opens /dev/ttyACM0, kernel ttyACM0 at /dev/ttyACM0, device "
      "166:0, driver 'cdc_acm', description 'u-blox 7', usb 1546:01a7 "
      "'u-blox AG' 'u-blox 7' serial '' interface 0 at 1-2, lasting "
      "/dev/serial/by-id/usb-u-blox_AG_u-blox_7-if00",
      "ttyAMA0: opens /dev/ttyAMA0, kernel ttyAMA0 at /dev/ttyAMA0, device "
      "204:64, driver 'uart-pl011', description ''",
      "ttyUSB0: opens /dev/ttyUSB0, kernel ttyUSB0 at /dev/ttyUSB0, device "
      "188:0, driver 'ftdi_sio', description '', usb 0403:6001 '' '' "
      "serial '' interface 0 at 1-3.4",
      std::string("ttyUSB2: opens /dev/ttyUSB2, kernel ttyUSB2 at "
                  "/dev/ttyUSB2, device 188:2, driver 'option1'") +
          kIf02,
      "ttyUSB3: opens /dev/ttyUSB3, kernel ttyUSB3 at /dev/ttyUSB3, device "
      "188:3, driver 'option1', description 'EC25', usb 2c7c:0125 "
      "'Quectel' 'EC25' serial '0123' interface 3 at 1-1, lasting "
      "/dev/serial/by-id/usb-Quectel_EC25_0123-if03-port0, lasting "
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.3-port0",
  };
  EXPECT_EQ(shown, want);
  ASSERT_EQ(ListedPorts().size(), want.size());
  EXPECT_EQ(Shown(PortToOpen("ttyUSB3"), root_), want[4])
      << "the open reads the list's record";
}

// SMSPROBE_PORTS names the modem by its by-id link (too long: listed by the
// name it leads to) and by a short link (listed as given, opened by it):
// both are the kernel's ttyUSB2, with all its facts.
TEST_F(PortRecords, ALinkInTheVariableIsItsKernelName) {
  setenv("SMSPROBE_PORTS",
         "/dev/serial/by-id/usb-Quectel_EC25_0123-if02-port0, modem", 1);
  std::vector<std::string> shown;
  for (const PortIdentity &port : DiscoverPorts()) {
    shown.push_back(Shown(port, root_));
  }
  const std::string facts =
      ", kernel ttyUSB2 at /dev/ttyUSB2, device 188:2, driver 'option1'" +
      std::string(kIf02);
  const std::vector<std::string> want = {"ttyUSB2: opens /dev/ttyUSB2" + facts,
                                         "modem: opens /dev/modem" + facts};
  EXPECT_EQ(shown, want);
}

// The port opened by the link "modem" is held by the lock file of ttyUSB2
// (LCK..ttyUSB2) and by a getty on ttyUSB2, and told under that name; the
// modem's other interface is not.
TEST_F(PortRecords, ALinkGetsItsKernelNamesLockFileAndHolders) {
  Dir("proc");
  Dir("lock");
  SetPortHolderRootsForTesting((root_ + "/proc").c_str(),
                               (root_ + "/lock").c_str());
  const pid_t getty =
      LiveProcess("agetty", std::string("/sbin/agetty\0ttyUSB2\0vt100\0", 27));
  File("lock/LCK..ttyUSB2", std::to_string(getty) + "\n");
  setenv("SMSPROBE_PORTS", "modem,ttyUSB3", 1);
  ASSERT_EQ(DiscoverPorts().size(), 2u);
  const PortIdentity modem = PortToOpen("modem");
  const PortIdentity other = PortToOpen("ttyUSB3");
  ASSERT_EQ(modem.kernelName, "ttyUSB2");
  struct stat node {};
  ASSERT_EQ(stat(modem.node.c_str(), &node), 0);
  StartPortHolderScan();
  EXPECT_TRUE(PortHeldByOther(modem, modem.device, node));
  EXPECT_FALSE(PortHeldByOther(other, other.device, node));
  const PortHolders holders = FindPortHolders(modem);
  EXPECT_TRUE(holders.holders.empty());
  ASSERT_EQ(holders.lockFiles.size(), 1u);
  EXPECT_EQ(holders.lockFiles[0].process.pid, getty);
  EXPECT_TRUE(holders.lockFiles[0].process.gettyOnPort);
  const PortHolderReport report = DescribePortHolders(modem);
  const std::string pid = std::to_string(getty);
  const std::string lock = root_ + "/lock/LCK..ttyUSB2";
  EXPECT_EQ(report.why, "locked by " + lock + " for pid " + pid + " (agetty)");
  EXPECT_EQ(
      report.remedies,
      (std::vector<std::string>{
          "agetty (pid " + pid +
              ") is a serial console login on ttyUSB2: sudo systemctl "
              "stop serial-getty@ttyUSB2.service",
          "a lock file is stale when its program does not use the port: "
          "sudo fuser -v " +
              modem.node + " lists the programs that do; only where pid " +
              pid + " is not among them, remove the lock: sudo rm " + lock}));
}

// A pseudo-terminal, from the real /dev: no sysfs entry; its number and
// its devpts instance from its node. Opened, its handle gives its record.
TEST_F(PortRecords, APseudoTerminalIsKnownByItsNode) {
  SetDevRootForTesting(nullptr);
  int master = -1;
  int slave = -1;
  char path[128] = {};
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  struct stat status {};
  ASSERT_EQ(stat(path, &status), 0);
  const std::string name = path + 5;  // pts/N
  const PortIdentity pty = PortToOpen(name.c_str());
  EXPECT_EQ(Shown(pty, root_), name + ": opens /dev/" + name + ", kernel " +
                                   name + " at /dev/" + name + ", device " +
                                   std::to_string(major(status.st_rdev)) + ":" +
                                   std::to_string(minor(status.st_rdev)) +
                                   ", driver '', pty, description ''");
  EXPECT_EQ(pty.ptyInstance, status.st_dev);
  // The open keeps the record with its handle, and only while it is open.
  const std::string device = Device(name);
  const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  const PortIdentity *opened = PortOfHandle(port);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Shown(*opened, root_), Shown(pty, root_));
  EXPECT_TRUE(CloseHandle(port));
  EXPECT_EQ(PortOfHandle(port), nullptr);
  close(slave);
  close(master);
}

// What the JSON document reads of a port (TakePortFacts,
// platform/beyond_win32.h): its record as it is, the USB interface as a
// number, a reason noted at its open taken from the report with the advice
// only it needed, and the errors the report does not word in the system's
// words.
TEST_F(PortRecords, TheJsonDocumentReadsEachPortsRecord) {
  DiscoverPorts();
  auto local = [&](const std::string &path) {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size())
                                                     : path;
  };
  const PortFacts modem = TakePortFacts(Device("ttyUSB2").c_str());
  EXPECT_EQ(modem.name, "ttyUSB2");
  EXPECT_EQ(local(modem.devicePath), "/dev/ttyUSB2");
  EXPECT_EQ(modem.description, "Quectel USB AT Port");
  EXPECT_EQ(modem.reason, PortReason::kNone);
  EXPECT_EQ(modem.reasonText, "");
  EXPECT_TRUE(modem.holders.empty());
  ASSERT_EQ(modem.lastingNames.size(), 2u);
  EXPECT_EQ(local(modem.lastingNames[0]),
            "/dev/serial/by-id/usb-Quectel_EC25_0123-if02-port0");
  EXPECT_EQ(local(modem.lastingNames[1]),
            "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.2-port0");
  ASSERT_TRUE(modem.usb);
  EXPECT_EQ(modem.usbIdentity.vendor, "2c7c");
  EXPECT_EQ(modem.usbIdentity.product, "0125");
  EXPECT_EQ(modem.usbIdentity.manufacturer, "Quectel");
  EXPECT_EQ(modem.usbIdentity.model, "EC25");
  EXPECT_EQ(modem.usbIdentity.serial, "0123");
  EXPECT_EQ(modem.usbIdentity.interfaceNumber, 2);
  EXPECT_EQ(modem.usbIdentity.location, "1-1");

  const PortFacts acm = TakePortFacts(Device("ttyACM0").c_str());
  ASSERT_TRUE(acm.usb);
  EXPECT_EQ(acm.usbIdentity.serial, "");  // the device gives none
  EXPECT_EQ(acm.usbIdentity.interfaceNumber, 0);
  const PortFacts uart = TakePortFacts(Device("ttyAMA0").c_str());
  EXPECT_FALSE(uart.usb);
  EXPECT_EQ(uart.description, "");
  EXPECT_TRUE(uart.lastingNames.empty());

  struct ReasonCase {
    const char *port;
    int err;
    PortReason reason;
    const char *text;
  };
  // The limit as standard error names it.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::string limitReached =
      "not opened: the limit of open descriptors, " +
      std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
      ", is reached";
  const ReasonCase cases[] = {
      {"ttyUSB3", ENOENT, PortReason::kMissing, "no such device"},
      {"ttyACM0", EMFILE, PortReason::kDescriptorLimit, limitReached.c_str()},
      {"ttyAMA0", EIO, PortReason::kOpenFailed, std::strerror(EIO)},
  };
  for (const ReasonCase &c : cases) {
    ForgetPortReportForTesting();
    NoteRefusedOpen(PortToOpen(c.port), c.err);
    const PortFacts facts =
        TakePortFacts(Device(c.port).c_str());
    EXPECT_EQ(facts.reason, c.reason) << c.port;
    EXPECT_EQ(facts.reasonText, c.text) << c.port;
    EXPECT_EQ(TakePortReport(), "") << c.port;
  }
  // A refusal for permission and its advice: all in the record, nothing
  // left for standard error; another port's stays there.
  ForgetPortReportForTesting();
  NoteRefusedOpen(PortToOpen("ttyUSB2"), EACCES);
  NoteRefusedOpen(PortToOpen("ttyUSB3"), ENOENT);
  const PortFacts refused = TakePortFacts(Device("ttyUSB2").c_str());
  EXPECT_EQ(refused.reason, PortReason::kPermission);
  EXPECT_EQ(refused.reasonText.rfind("permission denied", 0), 0u);
  EXPECT_EQ(TakePortReport(),
            "smsprobe: " + root_ + "/dev/ttyUSB3: no such device\n");
  // A name out of /dev opens nothing: no device.
  EXPECT_EQ(TakePortFacts(Device("../x").c_str()).devicePath, "");
}

}  // namespace
