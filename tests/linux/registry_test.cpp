#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/below_dev_testing.h"
#include "platform/linux/port_discovery.h"
#include "platform/linux/port_discovery_testing.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_holders_testing.h"
#include "platform/linux/port_report.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/usb_modems_testing.h"
#include "platform/platform.h"
#include "tests/device_name.h"

namespace {

constexpr char kKey[] = "Hardware\\DeviceMap\\SerialComm";

struct Value {
  std::string name;
  std::string data;
  bool operator==(const Value &other) const {
    return name == other.name && data == other.data;
  }
};

void PrintTo(const Value &v, std::ostream *os) {
  *os << v.name << "=" << v.data;
}

// Every value of the key, read the way the tool reads them.
std::vector<Value> EnumerateAll() {
  std::vector<Value> values;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (DWORD index = 0;; index++) {
    char name[256];
    char data[256];
    DWORD nameSize = sizeof name;
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LSTATUS status =
        RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                      reinterpret_cast<LPBYTE>(data), &dataSize);
    if (status != ERROR_SUCCESS) {
      EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(nameSize, std::strlen(name));
    EXPECT_EQ(dataSize, std::strlen(data) + 1);
    EXPECT_EQ(type, 1u);  // a text value
    values.push_back(Value{name, data});
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  return values;
}

// Sets or clears SMSPROBE_PORTS for one test, and puts it back afterwards.
class PortsVariable {
 public:
  explicit PortsVariable(const char *value) {
    const char *old = getenv("SMSPROBE_PORTS");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    Set(value);
  }
  ~PortsVariable() { Set(hadOld_ ? old_.c_str() : nullptr); }
  void Set(const char *value) {
    if (value != nullptr) {
      setenv("SMSPROBE_PORTS", value, 1);
    } else {
      unsetenv("SMSPROBE_PORTS");
    }
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

// A fake sysfs: class/tty/NAME/device links to devices/DEV, whose driver
// link names the driver; and an empty /dev beside it.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/registry_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char *dir :
         {"/class", "/class/tty", "/devices", "/drivers", "/dev"}) {
      ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
    }
    SetSysfsRootForTesting((root_ + "/class/tty").c_str());
    SetDevRootForTesting((root_ + "/dev").c_str());
    // Every list starts a look at the USB devices: none here, whatever the
    // machine has.
    UsbModemPaths usb;
    usb.usbDevices = root_ + "/no-usb";
    SetUsbModemPathsForTesting(&usb);
  }
  void TearDown() override {
    SetSysfsRootForTesting(nullptr);
    SetDevRootForTesting(nullptr);
    SetUsbModemPathsForTesting(nullptr);
    // Each list began a scan, whose view of other programs' ports the next
    // test's opens must not reuse.
    ForgetPortHoldersForTesting();
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // A tty entry whose device sits at the bottom of a chain of devices, one
  // per driver, the outermost first: {"ftdi_sio"}; {"serial8250", "ctrl",
  // "port"} as newer kernels lay out 8250 ports; {""} a device bound to no
  // driver; {} a tty without a device (a virtual terminal).
  void AddTty(const std::string &name,
              const std::vector<std::string> &drivers) {
    const std::string ttyDir = root_ + "/class/tty/" + name;
    ASSERT_EQ(mkdir(ttyDir.c_str(), 0755), 0);
    std::string device = root_ + "/devices";
    std::string relative = "../../../devices";
    for (size_t i = 0; i < drivers.size(); i++) {
      const std::string part = name + "-" + std::to_string(i);
      device += "/" + part;
      relative += "/" + part;
      ASSERT_EQ(mkdir(device.c_str(), 0755), 0);
      if (drivers[i].empty()) continue;
      const std::string driverDir = root_ + "/drivers/" + drivers[i];
      mkdir(driverDir.c_str(), 0755);  // shared by several devices
      ASSERT_EQ(symlink(driverDir.c_str(), (device + "/driver").c_str()), 0);
    }
    if (drivers.empty()) return;
    ASSERT_EQ(symlink(relative.c_str(), (ttyDir + "/device").c_str()), 0);
  }

  void AddDevNode(const std::string &name) {
    const std::string path = root_ + "/dev/" + name;
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }

  // A directory below the fake root (its parents included).
  void AddDir(const std::string &relative) {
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

  // A symbolic link at dev/NAME with the target as given.
  void AddDevLink(const std::string &name, const std::string &target) {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) AddDir("dev/" + name.substr(0, slash));
    const std::string path = root_ + "/dev/" + name;
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }

  // The key's value for the port NAME: the path the open opens, and NAME.
  Value Port(const std::string &name) const {
    return Value{root_ + "/dev/" + name, name};
  }

  void SetConsole(const char *active) {
    AddDir("class/tty/console");
    FILE *f = fopen((root_ + "/class/tty/console/active").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(active, f);
    fclose(f);
  }

  std::string root_;
};

TEST_F(FakeSysfs, ListsSerialDevicesInNaturalOrderWithoutPhantom8250Ports) {
  PortsVariable unset(nullptr);
  AddTty("ttyUSB10", {"ftdi_sio"});
  AddTty("ttyS0", {"serial8250"});  // no /dev node: a phantom
  AddTty("ttyUSB2", {"ftdi_sio"});
  AddTty("tty0", {});               // a virtual terminal
  AddTty("ttyS1", {"serial8250"});  // opens, but is no serial port
  AddDevNode("ttyS1");
  AddTty("ttyS2", {"serial8250", "ctrl", "port"});  // a phantom, newer layout
  AddTty("ttyS3", {"serial", "ctrl", "port"});      // found by PnP: real
  AddTty("ttyACM0", {"cdc_acm"});
  AddTty("ttyAMA0", {""});  // a device with no driver bound
  // The ports that are kept have no /dev node here: only 8250 ports are
  // checked there.
  const std::vector<Value> expected = {
      Port("ttyACM0"), Port("ttyAMA0"),  Port("ttyS3"),
      Port("ttyUSB2"), Port("ttyUSB10"),
  };
  EXPECT_EQ(EnumerateAll(), expected);
}

// Taking the list starts a scan: the other processes' descriptors are read
// once after it, however many ports are checked, and again after the next
// list; before the first list every check reads them.
TEST_F(FakeSysfs, TakingTheListStartsAScanOfTheHolders) {
  int master = -1;
  int slave = -1;
  char path[128] = {};
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  struct stat node {};
  ASSERT_EQ(stat(path, &node), 0);
  const PortIdentity port = IdentifyPort(path + 5);  // pts/N
  const auto checkThrice = [&] {
    const int before = PortHolderWalksForTesting();
    for (int i = 0; i < 3; i++) {
      EXPECT_FALSE(PortHeldByOther(port, node.st_rdev, node));
    }
    return PortHolderWalksForTesting() - before;
  };
  EXPECT_EQ(checkThrice(), 3) << "before any list";
  for (int scan = 1; scan <= 2; scan++) {
    SCOPED_TRACE(scan);
    EnumerateAll();
    EXPECT_EQ(checkThrice(), 1);
  }
  close(slave);
  close(master);
}

TEST_F(FakeSysfs, NoTtyClassMeansNoPorts) {
  PortsVariable unset(nullptr);
  SetSysfsRootForTesting((root_ + "/missing").c_str());
  EXPECT_TRUE(EnumerateAll().empty());
}

// The lines that say why a machine's list of ports is empty, as the
// report writes them for the tty class directory DIR.
std::string EmptyListTold(const std::string &dir) {
  return "smsprobe: no serial port found in " + dir +
         " (the 8250 driver's absent ports and the console are left out)\n"
         "smsprobe: a modem that is plugged in but not listed has most "
         "often:\n"
         "smsprobe:   no driver bound to it: see dmesg and lsusb\n"
         "smsprobe:   a USB modem still in its storage mode: Debian's "
         "usb-modeswitch switches it (sudo apt install usb-modeswitch)\n"
         "smsprobe:   brltty taking CH340/CH341 adapters (some Ubuntu "
         "releases): sudo apt remove brltty\n"
         "smsprobe: SMSPROBE_PORTS names ports by hand: "
         "SMSPROBE_PORTS=ttyUSB2,ttyACM0 smsprobe\n";
}

// A scan of the machine that lists no port says where it looked and what
// usually causes it, once per scan; an SMSPROBE_PORTS that names no port
// says that, once per scan; a list that names a port says neither.
TEST_F(FakeSysfs, AnEmptyListSaysWhyOncePerScan) {
  ForgetPortReportForTesting();
  const std::string ttyClass = root_ + "/class/tty";
  const std::string noPortNamed =
      "smsprobe: SMSPROBE_PORTS is set but names no port; unset it to probe "
      "every port\n";
  struct Case {
    const char *label;
    const char *variable;  // SMSPROBE_PORTS, or null for the machine's list
    bool addPort;          // a real port joins the tree
    std::string told;
  };
  const Case cases[] = {
      {"nothing but a phantom 8250 port and the console", nullptr, false,
       EmptyListTold(ttyClass)},
      {"SMSPROBE_PORTS set but empty", "", false, noPortNamed},
      {"SMSPROBE_PORTS of blanks and commas", " , ,\t", false, noPortNamed},
      {"SMSPROBE_PORTS naming a port", "ttyS1", false, ""},
      {"a port listed", nullptr, true, ""},
  };
  AddTty("ttyS0", {"serial8250", "port"});
  AddTty("ttyS1", {"serial"});
  AddDevNode("ttyS0");
  SetConsole("ttyS1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    PortsVariable variable(c.variable);
    if (c.addPort) AddTty("ttyACM0", {"cdc_acm"});
    for (int scan = 0; scan < 2; scan++) {
      EnumerateAll();
      EXPECT_EQ(TakePortReport(), c.told) << "scan " << scan;
    }
  }
  {
    SCOPED_TRACE("no tty class at all");
    PortsVariable unset(nullptr);
    SetSysfsRootForTesting((root_ + "/missing").c_str());
    EXPECT_TRUE(EnumerateAll().empty());
    EXPECT_EQ(TakePortReport(), EmptyListTold(root_ + "/missing"));
  }
  ForgetPortReportForTesting();
}

TEST_F(FakeSysfs, PortsVariableReplacesTheScan) {
  AddTty("ttyUSB0", {"ftdi_sio"});
  struct Case {
    const char *variable;
    std::vector<Value> expected;
  };
  const Case cases[] = {
      {"pts/3,pts/1", {Port("pts/3"), Port("pts/1")}},
      {"ttyUSB0", {Port("ttyUSB0")}},
      {"", {}},
      {",pts/2,,ttyS9,", {Port("pts/2"), Port("ttyS9")}},
  };
  for (const Case &c : cases) {
    PortsVariable set(c.variable);
    EXPECT_EQ(EnumerateAll(), c.expected) << "SMSPROBE_PORTS=" << c.variable;
  }
}

// The kernel's console is written to by the kernel and read by a login:
// the scan never probes it, whatever driver it has. SMSPROBE_PORTS still
// lists it when it names it.
TEST_F(FakeSysfs, TheConsoleIsLeftOutOfTheScan) {
  AddTty("ttyUSB0", {"ftdi_sio"});
  AddTty("ttyAMA0", {"uart-pl011"});
  AddTty("tty0", {});
  struct Case {
    const char *active;  // nullptr: no console/active file
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, {"ttyAMA0", "ttyUSB0"}},
      {"tty0 ttyAMA0\n", {"ttyUSB0"}},
      {"ttyUSB0", {"ttyAMA0"}},
      {"ttyUSB0  ttyAMA0 ttyS0\n", {}},  // ttyS0: no such tty here
      {"\n", {"ttyAMA0", "ttyUSB0"}},
      {"ttyUSB", {"ttyAMA0", "ttyUSB0"}},  // whole names only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.active != nullptr ? c.active : "(no file)");
    if (c.active != nullptr) {
      ASSERT_NO_FATAL_FAILURE(SetConsole(c.active));
    }
    PortsVariable unset(nullptr);
    std::vector<Value> expected;
    for (const std::string &name : c.expected) {
      expected.push_back(Port(name));
    }
    EXPECT_EQ(EnumerateAll(), expected);
    PortsVariable set("ttyAMA0,ttyUSB0");
    const std::vector<Value> named = {Port("ttyAMA0"), Port("ttyUSB0")};
    EXPECT_EQ(EnumerateAll(), named) << "SMSPROBE_PORTS lists what it names";
  }
}

// What a user writes in SMSPROBE_PORTS, as ls and udev show the names: with
// blanks, with /dev/, udev's long stable names that link to the device.
// Every name that cannot be listed is told, with why.
TEST_F(FakeSysfs, PortsVariableNamesAsUsersWriteThem) {
  ForgetPortReportForTesting();
  AddDevNode("ttyUSB2");
  AddDir("outside");
  AddDir("dev/a-directory-of-ports");
  const std::string byId = "serial/by-id/usb-Quectel_EC25-if02-port0";
  AddDevLink(byId, "../../ttyUSB2");
  AddDevLink("serial/by-path/pci-0000:00:14.0-usb-0:1", root_ + "/dev/ttyUSB2");
  AddDevLink("serial/by-id/usb-leaves-dev-if00", "../../../outside");
  AddDevLink("serial/by-id/usb-absolute-if00", "/etc/passwd");
  AddDevLink("serial/by-id/usb-dangling-if00", "../../ttyUSB7");
  AddDevLink("serial/by-id/usb-loop-a-if00", "usb-loop-b-if00");
  AddDevLink("serial/by-id/usb-loop-b-if00", "usb-loop-a-if00");
  AddDevLink("serial/by-id/usb-long-target-if00", "../../a-directory-of-ports");
  AddDevNode("not-a-link-but-too-long");
  AddDevLink("short-link", "ttyUSB2");
  AddDevLink("dir-outside", "../outside");
  AddDevLink("../outside/back-to-dev-port0", "../dev/ttyUSB2");
  AddDevLink("../outside/ttyV0", root_ + "/dev/ttyUSB2");
  AddDevLink("../outside/chain", "ttyV0");
  AddDevLink("../outside/dangling", "nothing-here");
  AddDevLink("../outside/to-etc", "/etc/passwd");
  AddDevNode("../outside/plain");

  const std::string kTold = "smsprobe: SMSPROBE_PORTS: '";
  const std::string kTooLong =
      "' not listed: longer than the 15 characters a port name can have";
  struct Case {
    std::string variable;
    std::vector<std::string> expected;
    std::string told;
  };
  const Case cases[] = {
      {" pts/3 ,\tttyS0 \n, ttyUSB1", {"pts/3", "ttyS0", "ttyUSB1"}, ""},
      {"/dev/ttyS0,/dev/pts/3", {"ttyS0", "pts/3"}, ""},
      // A run of slashes is one, as the file system takes it.
      {"pts//3,/dev//ttyS0,//dev/pts/4,//dev//ttyUSB2",
       {"pts/3", "ttyS0", "pts/4", "ttyUSB2"},
       ""},
      {"/dev//" + byId, {"ttyUSB2"}, ""},
      // No name below /dev, but short enough for its record: listed as
      // given, and its open says why it is no port (OutOfDevNames).
      {"  ,/dev/", {"/dev/"}, ""},
      {"/,../x", {"/", "../x"}, ""},
      {"abcdefghijklmno", {"abcdefghijklmno"}, ""},  // 15: fits
      {"short-link", {"short-link"}, ""},            // fits: as given
      {byId, {"ttyUSB2"}, ""},
      {" /dev/" + byId + " ,pts/1", {"ttyUSB2", "pts/1"}, ""},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1", {"ttyUSB2"}, ""},
      // Out of /dev through a directory link, and back: the device is below.
      {"dir-outside/back-to-dev-port0", {"ttyUSB2"}, ""},
      {"abcdefghijklmnop,ttyS1",
       {"ttyS1"},
       kTold + "abcdefghijklmnop" + kTooLong +
           ", and there is no such device\n"},
      {"not-a-link-but-too-long",
       {},
       kTold + "not-a-link-but-too-long" + kTooLong +
           ", and not a link to a shorter one\n"},
      {"serial/by-id/usb-leaves-dev-if00",
       {},
       kTold + "serial/by-id/usb-leaves-dev-if00" +
           "' not listed: a link that leads out of /dev\n"},
      {"serial/by-id/usb-absolute-if00",
       {},
       kTold + "serial/by-id/usb-absolute-if00" +
           "' not listed: a link that leads out of /dev\n"},
      {"serial/by-id/usb-dangling-if00",
       {},
       kTold + "serial/by-id/usb-dangling-if00" +
           "' not listed: a link to nothing\n"},
      {"serial/by-id/usb-loop-a-if00",
       {},
       kTold + "serial/by-id/usb-loop-a-if00" +
           "' not listed: a link to nothing\n"},
      {"serial/by-id/usb-long-target-if00",
       {},
       kTold + "serial/by-id/usb-long-target-if00" + kTooLong +
           ", and so is the name it links to, a-directory-of-ports\n"},
      {"../outside/a-long-name-out-of-dev",
       {},
       kTold + "../outside/a-long-name-out-of-dev" +
           "' not listed: not a name below /dev\n"},
      {"/etc/a-long-absolute-name",
       {},
       kTold + "/etc/a-long-absolute-name" +
           "' not listed: not a name below /dev\n"},
      // Links out of /dev, wherever they are, to a node below it (socat's
      // pty,link=/tmp/ttyV0): listed by the node's name. Through a chain
      // of links too; a plain file out of /dev, a link to nothing or one
      // that never comes back to /dev is not listed.
      {root_ + "/outside/back-to-dev-port0", {"ttyUSB2"}, ""},
      {root_ + "/outside/ttyV0," + root_ + "/outside/chain",
       {"ttyUSB2", "ttyUSB2"},
       ""},
      {root_ + "/outside/plain",
       {},
       kTold + root_ + "/outside/plain' not listed: not a name below /dev\n"},
      {root_ + "/outside/dangling",
       {},
       kTold + root_ + "/outside/dangling' not listed: a link to nothing\n"},
      {root_ + "/outside/to-etc",
       {},
       kTold + root_ +
           "/outside/to-etc' not listed: a link that leads out of /dev\n"},
      {"serial/by-id/../../a-long-name-0",
       {},
       kTold + "serial/by-id/../../a-long-name-0" +
           "' not listed: not a name below /dev\n"},
      {"a-long-name-\x1b[2J-with-escape",
       {},
       kTold + "a-long-name-?[2J-with-escape" + kTooLong +
           ", and there is no such device\n"},
      // Any length: a name longer than a line is told by its start and
      // its length.
      {std::string(70000, 'a') + ",ttyS1",
       {"ttyS1"},
       kTold + std::string(128, 'a') +
           "...' (70000 characters) not listed: longer than the 15 "
           "characters a port name can have, and there is no such device\n"},
      {"/" + std::string(129, 'b'),
       {},
       kTold + "/" + std::string(127, 'b') +
           "...' (130 characters) not listed: not a name below /dev\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("SMSPROBE_PORTS=" + c.variable);
    PortsVariable set(c.variable.c_str());
    std::vector<Value> expected;
    for (const std::string &name : c.expected) {
      expected.push_back(Port(name));
    }
    EXPECT_EQ(EnumerateAll(), expected);
    EXPECT_EQ(TakePortReport(), c.told);
    // Told once: a rescan lists the same and says nothing more.
    EXPECT_EQ(EnumerateAll(), expected);
    EXPECT_EQ(TakePortReport(), "");
  }
  ForgetPortReportForTesting();
}

// A name of SMSPROBE_PORTS that is no name below /dev but fits its record
// gets its row, and its open (never an open of a device) says why, as a
// reason of its own in its JSON record (TakePortNote): a path out of /dev
// that is no link to a node below it, one that is a link to nothing (a pty's
// link after its pty went), to a place out of /dev, or to a node whose name
// is too long; a name that climbs out of /dev; /dev itself. A link out of
// /dev to a port is listed as the port.
TEST_F(FakeSysfs, OutOfDevNames) {
  ForgetPortReportForTesting();
  AddDevNode("ttyUSB2");
  AddDir("dev/a-directory-of-ports");
  char pattern[] = "/tmp/rtXXXXXX";  // short: the names must fit
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(close(open((dir + "/f").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink("nothing-here", (dir + "/g").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (dir + "/o").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/dev/a-directory-of-ports").c_str(),
                    (dir + "/t").c_str()),
            0);
  ASSERT_EQ(symlink((root_ + "/dev/ttyUSB2").c_str(), (dir + "/p").c_str()),
            0);
  struct Case {
    std::string name;
    std::string words;
    PortReason reason;
  };
  const Case cases[] = {
      {dir + "/f", "not a name below /dev", PortReason::kNotBelowDev},
      {dir + "/g", "a link to nothing", PortReason::kMissing},
      {dir + "/o", "a link that leads out of /dev", PortReason::kNotBelowDev},
      {dir + "/t",
       "a link to a-directory-of-ports, whose name is longer than the 15 "
       "characters a port name can have",
       PortReason::kNotBelowDev},
      {"../x", "not a name below /dev", PortReason::kNotBelowDev},
      {"/dev/", "not a name below /dev", PortReason::kNotBelowDev},
  };
  std::string variable = dir + "/p";
  std::vector<Value> expected = {Port("ttyUSB2")};
  for (const Case &c : cases) {
    variable += "," + c.name;
    expected.push_back(Port(c.name));
  }
  PortsVariable set(variable.c_str());
  EXPECT_EQ(EnumerateAll(), expected);
  EXPECT_EQ(TakePortReport(), "") << "each is told at its open";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int asJson = 0; asJson < 2; asJson++) {
      SetLastError(0);
      const HANDLE h =
          CreateFileA(Device(c.name).c_str(),
                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      0, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      if (asJson != 0) {
        const PortNote note = TakePortNote(PortToOpen(c.name.c_str()));
        EXPECT_EQ(note.reason, c.reason);
        EXPECT_EQ(note.text, c.words);
        EXPECT_EQ(TakePortReport(), "") << "told in the record alone";
      } else {
        EXPECT_EQ(TakePortReport(), "smsprobe: " + c.name + ": " + c.words +
                                        "\n");
      }
    }
  }
  ForgetPortReportForTesting();
  const std::string command = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

TEST(Registry, OnlyTheSerialCommKeyOpens) {
  PortsVariable set("");  // leave the machine's own ports alone
  struct Case {
    HKEY parent;
    const char *subKey;
    LSTATUS expected;
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, kKey, ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\serialcomm", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, "Hardware\\DeviceMap", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "Hardware\\DeviceMap\\SerialComm\\x",
       ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, nullptr, ERROR_FILE_NOT_FOUND},
      {reinterpret_cast<HKEY>(static_cast<LONG_PTR>(0x80000001)), kKey,
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(c.parent, c.subKey, 0, KEY_READ, &key), c.expected)
        << (c.subKey != nullptr ? c.subKey : "(null)");
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_NE(key, nullptr);
      EXPECT_NE(key, HKEY_LOCAL_MACHINE);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
}

TEST(Registry, EnumerationTakesTheListAsItWasAtOpen) {
  PortsVariable set("pts/1,pts/2");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), 0);
  setenv("SMSPROBE_PORTS", "pts/9", 1);
  char name[256];
  char data[256];
  DWORD nameSize = sizeof name;
  DWORD dataSize = sizeof data;
  ASSERT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, nullptr,
                          reinterpret_cast<LPBYTE>(data), &dataSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(data, "pts/2");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, BuffersTooSmallAndBadKeys) {
  PortsVariable set("ttyUSB0");  // name "/dev/ttyUSB0" (12), data 7 + NUL
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), 0);
  struct Case {
    DWORD index;
    DWORD nameSize;
    DWORD dataSize;
    LSTATUS expected;
    DWORD nameSizeAfter;
    DWORD dataSizeAfter;
  };
  const Case cases[] = {
      {0, 13, 8, ERROR_SUCCESS, 12, 8},    // both fit exactly
      {0, 12, 8, ERROR_MORE_DATA, 12, 8},  // name without room for its NUL
      {0, 13, 7, ERROR_MORE_DATA, 13, 8},  // data: told the size it needs
      {1, 256, 256, ERROR_NO_MORE_ITEMS, 256, 256},
  };
  for (const Case &c : cases) {
    char name[256];
    char data[256];
    std::memset(data, 'x', sizeof data);
    DWORD nameSize = c.nameSize;
    DWORD dataSize = c.dataSize;
    EXPECT_EQ(RegEnumValueA(key, c.index, name, &nameSize, nullptr, nullptr,
                            reinterpret_cast<LPBYTE>(data), &dataSize),
              c.expected)
        << c.index << " " << c.nameSize << " " << c.dataSize;
    EXPECT_EQ(nameSize, c.nameSizeAfter);
    EXPECT_EQ(dataSize, c.dataSizeAfter);
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_STREQ(name, "/dev/ttyUSB0");
      EXPECT_STREQ(data, "ttyUSB0");
    } else {
      EXPECT_EQ(data[0], 'x');  // nothing written
    }
  }
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A closed key, and one that was never opened.
  for (HKEY bad : {key, reinterpret_cast<HKEY>(static_cast<LONG_PTR>(4242))}) {
    char name[256];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(bad, 0, name, &nameSize, nullptr, nullptr, nullptr,
                            nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
}

TEST(Registry, NaturalOrder) {
  struct Case {
    const char *a;
    const char *b;
    int sign;
  };
  const Case cases[] = {
      {"ttyUSB2", "ttyUSB10", -1}, {"ttyUSB10", "ttyUSB2", 1},
      {"ttyACM0", "ttyS0", -1},    {"ttyS0", "ttyUSB0", -1},
      {"ttyS9", "ttyS9", 0},       {"ttyS1", "ttyS1a", -1},
      {"ttyS007", "ttyS8", -1},    {"pts/10", "pts/9", 1},
  };
  for (const Case &c : cases) {
    const int result = CompareNatural(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
