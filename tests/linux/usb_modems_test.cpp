// USB modems without a serial port, on fake sysfs trees: which devices are
// told, in which words, and from which of the system's data a device is
// judged a modem.
#include "platform/linux/usb_modems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/port_report.h"
#include "platform/linux/port_report_testing.h"
#include "platform/linux/usb_modems_testing.h"
#include "platform/platform.h"

namespace {

struct FakeInterface {
  const char *interfaceClass;  // "08", "ff"
  const char *driver;          // "" for none
  bool bulk;                   // a bulk endpoint each way
  const char *tty;             // "tty" (cdc_acm), "ttyUSB0", or ""
  const char *net;             // "usb0", or ""
};

struct FakeDevice {
  const char *name;  // "1-1"
  const char *vendor;
  const char *product;
  const char *manufacturer;  // "" for none
  const char *productName;
  const char *deviceClass;
  std::vector<FakeInterface> interfaces;
};

const FakeInterface kStorage = {"08", "usb-storage", true, "", ""};
const FakeInterface kIdleSerial = {"ff", "", true, "", ""};

const FakeDevice kHuaweiStorage = {"1-1",           "12d1", "1f01",    "HUAWEI",
                                   "HUAWEI Mobile", "00",   {kStorage}};
const FakeDevice kHiLink = {"1-2",
                            "12d1",
                            "14db",
                            "HUAWEI",
                            "HiLink",
                            "ef",
                            {{"02", "cdc_ether", false, "", "usb0"},
                             {"0a", "cdc_ether", true, "", ""}}};
const FakeDevice kUnknownQuectel = {"2-1",
                                    "2c7c",
                                    "0999",
                                    "Quectel",
                                    "EG25",
                                    "00",
                                    {kIdleSerial, kIdleSerial, kIdleSerial}};
// A modem with AT ports and a network interface: nothing to tell.
const FakeDevice kEc25 = {"2-2",
                          "2c7c",
                          "0125",
                          "Quectel",
                          "EC25",
                          "00",
                          {{"ff", "option", true, "ttyUSB0", ""},
                           {"ff", "option", true, "ttyUSB1", ""},
                           {"ff", "qmi_wwan", true, "", "wwan0"}}};
const FakeDevice kSanDisk = {"3-1",          "0781", "5567",    "SanDisk",
                             "Cruzer Blade", "00",   {kStorage}};
// Of a modem vendor, but neither storage, network nor an idle serial
// interface: a keyboard, a hub, an interface with no bulk endpoints.
const FakeDevice kHuaweiKeyboard = {"3-2",
                                    "12d1",
                                    "0001",
                                    "HUAWEI",
                                    "Keyboard",
                                    "00",
                                    {{"03", "usbhid", false, "", ""}}};
const FakeDevice kHuaweiHub = {
    "3-3", "12d1", "0002", "", "", "09", {{"09", "hub", false, "", ""}}};
const FakeDevice kHuaweiNoBulk = {
    "3-4", "12d1", "0003", "", "", "00", {{"ff", "", false, "", ""}}};
// A cdc_acm quirk's vendor (a serial chip's, not a modem's), idle.
const FakeDevice kSerialChip = {"3-5", "1a86", "55d4",       "",
                                "",    "00",   {kIdleSerial}};
// Known to usb-modeswitch-data alone (its vendor is in no modules.alias
// entry of the test's).
const FakeDevice kZteStorage = {
    "4-1", "19d2", "2000", "ZTE", "", "00", {kStorage, kStorage}};
const FakeDevice kZteOther = {"4-2", "19d2", "fff1", "", "", "00", {kStorage}};

constexpr char kAlias[] =
    "# Aliases extracted from modules themselves.\n"
    "alias usb:v12D1p*d*dc*dsc*dp*icFFiscFFipFFin* option\n"
    "alias usb:v2C7Cp0125d*dc*dsc*dp*ic*isc*ip*in* option\n"
    "alias usb:v0781p*d*dc*dsc*dp*ic08isc06ip50in* usb_storage\n"
    "alias usb:v1A86p55D3d*dc*dsc*dp*ic*isc*ip*in* cdc_acm\n"
    "alias usb:v*p*d*dc*dsc*dp*ic02isc02ip01in* cdc_acm\n"
    "alias pci:v00008086d*sv*sd*bc*sc*i* option\n";

constexpr char kRules[] =
    "# Generic entry for most Huawei devices, excluding Android phones\n"
    "ATTRS{idVendor}==\"12d1\", ATTRS{manufacturer}!=\"Android\", "
    "ATTR{bInterfaceNumber}==\"00\", ATTR{bInterfaceClass}==\"08\", "
    "RUN+=\"usb_modeswitch '%b/%k'\"\n"
    "# ZTE MF626\n"
    "# ATTR{idVendor}==\"19d2\", ATTR{idProduct}==\"fff1\"\n"
    "ATTR{idVendor}==\"19d2\", ATTR{idProduct}==\"2000\", "
    "RUN+=\"usb_modeswitch '/%k'\"\n";

constexpr char kUsbModeJson[] =
    "{\n\t\"messages\" : [\n\t\t\"55534243123456780000000000000011\"\n\t],\n"
    "\t\"devices\" : {\n"
    "\t\t\"12d1:1f01\": {\n\t\t\t\"*\": {\n\t\t\t\t\"t_vendor\": 4817\n"
    "\t\t\t}\n\t\t},\n"
    "\t\t\"note\": \"19d2:2000\"\n"
    "\t}\n}\n";

// The block each device is told with, line for line.
std::string HuaweiStorageLines(const std::string &knowledge) {
  return "smsprobe: USB device 12d1:1f01 (HUAWEI HUAWEI Mobile, usb 1-1) has "
         "no serial port: it is in its storage mode, every interface mass "
         "storage (usb-storage)\n"
         "smsprobe:   usb_modeswitch switches it to its modem mode: sudo apt "
         "install usb-modeswitch (Debian), opkg install usb-modeswitch "
         "(OpenWrt's usbmode); then plug it in again\n" +
         knowledge;
}

constexpr char kHiLinkLines[] =
    "smsprobe: USB device 12d1:14db (HUAWEI HiLink, usb 1-2) has no serial "
    "port: it is in its network mode, the network interface usb0 "
    "(cdc_ether)\n"
    "smsprobe:   a modem in network mode has no AT port until its mode is "
    "switched: on its web page, or with usb_modeswitch's configuration for "
    "it\n";

std::string QuectelLines(const std::string &command) {
  return "smsprobe: USB device 2c7c:0999 (Quectel EG25, usb 2-1) has no "
         "serial port: no driver took its vendor-specific interfaces 0, 1, "
         "2\n"
         "smsprobe:   to let the option driver take it: " +
         command +
         "echo 2c7c 0999 | sudo tee /sys/bus/usb-serial/drivers/option1/"
         "new_id\n"
         "smsprobe:   on OpenWrt, the option driver is in the packages "
         "kmod-usb-serial-option and kmod-usb-serial-wwan\n";
}

constexpr char kZteLines[] =
    "smsprobe: USB device 19d2:2000 (ZTE, usb 4-1) has no serial port: it is "
    "in its storage mode, every interface mass storage (usb-storage)\n"
    "smsprobe:   usb_modeswitch switches it to its modem mode: sudo apt "
    "install usb-modeswitch (Debian), opkg install usb-modeswitch (OpenWrt's "
    "usbmode); then plug it in again\n"
    "smsprobe:   usb-modeswitch-data knows 19d2:2000\n"
    "smsprobe:   /etc/usb-mode.json does not know 19d2:2000: usb_modeswitch "
    "needs a configuration for it written by hand\n";

class FakeUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/usb_modems_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char *dir : {"/devices", "/drivers", "/serial"}) {
      ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
    }
    UsbModemPaths paths;
    paths.usbDevices = root_ + "/devices";
    paths.usbSerialDrivers = root_ + "/serial";
    paths.moduleAliases = {root_ + "/missing.alias", root_ + "/modules.alias"};
    paths.modeswitchRules = {root_ + "/40-usb_modeswitch.rules"};
    paths.usbModeJson = root_ + "/usb-mode.json";
    SetUsbModemPathsForTesting(&paths);
    ForgetPortReportForTesting();
  }
  void TearDown() override {
    SetUsbModemPathsForTesting(nullptr);
    ForgetPortReportForTesting();
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  void Write(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
  }
  void MakeDir(const std::string &path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  }

  // The device as sysfs shows it: its directory with its attributes, and
  // one directory per interface beside it ("1-1:1.0").
  void Add(const FakeDevice &device) {
    const std::string dir = root_ + "/devices/" + device.name;
    MakeDir(dir);
    Write(dir + "/idVendor", std::string(device.vendor) + "\n");
    Write(dir + "/idProduct", std::string(device.product) + "\n");
    Write(dir + "/bDeviceClass", std::string(device.deviceClass) + "\n");
    if (*device.manufacturer != '\0') {
      Write(dir + "/manufacturer", std::string(device.manufacturer) + "\n");
    }
    if (*device.productName != '\0') {
      Write(dir + "/product", std::string(device.productName) + "\n");
    }
    for (size_t n = 0; n < device.interfaces.size(); n++) {
      const FakeInterface &intf = device.interfaces[n];
      const std::string idir = dir + ":1." + std::to_string(n);
      MakeDir(idir);
      char number[16];
      snprintf(number, sizeof number, "%02x\n", unsigned(n));
      Write(idir + "/bInterfaceNumber", number);
      Write(idir + "/bInterfaceClass", std::string(intf.interfaceClass) + "\n");
      if (*intf.driver != '\0') {
        const std::string driver = root_ + "/drivers/" + intf.driver;
        mkdir(driver.c_str(), 0755);  // shared
        ASSERT_EQ(symlink(driver.c_str(), (idir + "/driver").c_str()), 0);
      }
      // Every interface has an interrupt endpoint; a serial one a bulk
      // endpoint each way too.
      MakeDir(idir + "/ep_83");
      Write(idir + "/ep_83/type", "Interrupt\n");
      if (intf.bulk) {
        MakeDir(idir + "/ep_81");
        Write(idir + "/ep_81/type", "Bulk\n");
        MakeDir(idir + "/ep_02");
        Write(idir + "/ep_02/type", "Bulk\n");
      }
      if (*intf.tty != '\0') MakeDir(idir + "/" + intf.tty);
      if (*intf.net != '\0') {
        MakeDir(idir + "/net");
        MakeDir(idir + "/net/" + intf.net);
      }
    }
  }

  // The report of one scan's look.
  std::string Told() {
    NotePortlessModems(FindPortlessModems());
    return TakePortReport();
  }

  std::string root_;
};

TEST_F(FakeUsb, EachDeviceToldOnceWithItsCaseOrNotAtAll) {
  struct Case {
    const char *label;
    std::vector<FakeDevice> devices;
    bool alias, rules, json, optionLoaded;
    std::string told;
  };
  const std::string kBothKnow =
      "smsprobe:   usb-modeswitch-data knows 12d1:1f01\n"
      "smsprobe:   /etc/usb-mode.json knows 12d1:1f01\n";
  const Case cases[] = {
      {"storage mode, known to both mode switchers' data",
       {kHuaweiStorage},
       true,
       true,
       true,
       true,
       HuaweiStorageLines(kBothKnow)},
      {"storage mode, modules.alias alone: no word on the switchers' data",
       {kHuaweiStorage},
       true,
       false,
       false,
       true,
       HuaweiStorageLines("")},
      {"storage mode of a vendor only usb-modeswitch-data names, which "
       "knows the device and not its sibling",
       {kZteStorage, kZteOther},
       true,
       true,
       true,
       true,
       kZteLines},
      {"network mode", {kHiLink}, true, true, true, true, kHiLinkLines},
      {"no driver, option loaded",
       {kUnknownQuectel},
       true,
       true,
       true,
       true,
       QuectelLines("")},
      {"no driver, option not loaded",
       {kUnknownQuectel},
       true,
       false,
       false,
       false,
       QuectelLines("sudo modprobe option, then ")},
      {"a modem with ttys and a network interface",
       {kEc25},
       true,
       true,
       true,
       true,
       ""},
      {"what is no modem: another maker's stick, a modem vendor's keyboard, "
       "hub and interface without bulk endpoints, a serial chip cdc_acm "
       "knows",
       {kSanDisk, kHuaweiKeyboard, kHuaweiHub, kHuaweiNoBulk, kSerialChip},
       true,
       true,
       true,
       true,
       ""},
      {"no modules.alias and no switcher's data: the fallback vendors",
       {kHuaweiStorage, kSanDisk, kHiLink, kSerialChip},
       false,
       false,
       false,
       true,
       HuaweiStorageLines("") + kHiLinkLines},
      {"all at once, in the order of their names",
       {kUnknownQuectel, kEc25, kHiLink, kSanDisk, kHuaweiStorage},
       true,
       true,
       true,
       true,
       HuaweiStorageLines(kBothKnow) + kHiLinkLines + QuectelLines("")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(system(("rm -rf '" + root_ + "'/devices/* '" + root_ +
                      "'/serial/* '" + root_ + "'/modules.alias '" + root_ +
                      "'/40-usb_modeswitch.rules '" + root_ + "'/usb-mode.json")
                         .c_str()),
              0);
    for (const FakeDevice &device : c.devices) Add(device);
    if (c.alias) Write(root_ + "/modules.alias", kAlias);
    if (c.rules) Write(root_ + "/40-usb_modeswitch.rules", kRules);
    if (c.json) Write(root_ + "/usb-mode.json", kUsbModeJson);
    if (c.optionLoaded) MakeDir(root_ + "/serial/option1");
    EXPECT_EQ(Told(), c.told);
    EXPECT_EQ(Told(), c.told) << "the next scan tells it again";
  }
}

// The look is the start of every scan: taking the port list notes the
// devices, the scan's report tells them once, after the scan's other
// reasons and whether or not there are ports, and a device that has gone
// by the next scan is not told again.
TEST_F(FakeUsb, EveryScanLooksOnceAndTellsAfterTheReasons) {
  const char *old = getenv("SMSPROBE_PORTS");
  const std::string saved = old != nullptr ? old : "";
  setenv("SMSPROBE_PORTS", "", 1);  // no port, and the reason why
  const std::string reasons =
      "smsprobe: SMSPROBE_PORTS is set but names no port; unset it to probe "
      "every port\n";
  Add(kUnknownQuectel);
  Write(root_ + "/modules.alias", kAlias);
  MakeDir(root_ + "/serial/option1");
  const auto scan = [] {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\DeviceMap\\SerialComm", 0,
                      KEY_READ, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);
    return TakePortReport();
  };
  EXPECT_EQ(scan(), reasons + QuectelLines(""));
  EXPECT_EQ(scan(), reasons + QuectelLines(""));
  ASSERT_EQ(system(("rm -rf '" + root_ + "'/devices/*").c_str()), 0);
  EXPECT_EQ(scan(), reasons);
  if (old != nullptr) {
    setenv("SMSPROBE_PORTS", saved.c_str(), 1);
  } else {
    unsetenv("SMSPROBE_PORTS");
  }
}

}  // namespace
