// The Windows side's logic that takes no Windows call, on Linux: the device
// tree's nodes as SetupAPI gives them taken apart into each COM port's
// record and the USB modems without one (device_tree.h), the report's
// words and their order (scan_words.h), the handle list's order and the
// names a port's handle has (handle_list.h). The tree below is the one
// tests/e2e/windows_wine_devices.sh builds under Wine, with the nodes Wine
// cannot show beside it (an FTDI adapter on its own bus, a serial port of
// the motherboard).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/device_tree.h"
#include "platform/windows/handle_list.h"
#include "platform/windows/scan_words.h"

namespace {

constexpr char kUsbClass[] = "{36fc9e60-c465-11cf-8056-444553540000}";
constexpr char kOtherClass[] = "{4d36e97e-e325-11ce-bfc1-08002be10318}";
constexpr char kQuectel[] = "USB\\VID_2C7C&PID_0125\\0123456789ABCDEF";
constexpr char kSimtech[] = "USB\\VID_1E0E&PID_9001\\6&1A2B3C4D&0&3";

DeviceNode Node(const std::string &id, const std::string &classGuid,
                const std::string &hardwareId, const std::string &service,
                const std::string &parent = "") {
  DeviceNode node;
  node.instanceId = id;
  node.classGuid = classGuid;
  node.hardwareIds = {hardwareId};
  node.service = service;
  node.parentId = parent;
  return node;
}

DeviceNode Port(const std::string &id, const std::string &hardwareId,
                const std::string &friendly, const std::string &port,
                const std::string &parent,
                const std::string &classGuid = kPortsClass) {
  DeviceNode node = Node(id, classGuid, hardwareId, "qcusbser", parent);
  node.friendlyName = friendly;
  node.portName = port;
  node.manufacturer = "Quectel";
  return node;
}

std::vector<DeviceNode> Tree() {
  std::vector<DeviceNode> nodes;
  DeviceNode quectel =
      Node(kQuectel, kUsbClass, "USB\\VID_2C7C&PID_0125&REV_0318", "usbccgp");
  quectel.busDescription = "EC25";
  nodes.push_back(quectel);
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_00\\6&2C7C0125&0&0000",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_00",
                       "Quectel USB DM Port (COM5)", "COM5", kQuectel));
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_01\\6&2C7C0125&0&0001",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_01",
                       "Quectel USB NMEA Port (COM6)", "COM6", kQuectel));
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_02\\6&2C7C0125&0&0002",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_02",
                       "Quectel USB AT Port (COM7)", "COM7", kQuectel));
  // A modem: no " (COMn)" in its friendly name; its port is its AttachedTo.
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_03\\6&2C7C0125&0&0003",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_03",
                       "Quectel USB Modem", "COM8", kQuectel, kModemClass));
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_04\\6&2C7C0125&0&0004",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_04",
                       "Quectel USB Debug Port (COM9)", "COM9", kQuectel));
  nodes.push_back(
      Node(kSimtech, kUsbClass, "USB\\VID_1E0E&PID_9001&REV_0318", "usbccgp"));
  DeviceNode simtech =
      Port("USB\\VID_1E0E&PID_9001&MI_02\\7&2B3C4D5E&0&0002",
           "USB\\VID_1E0E&PID_9001&REV_0318&MI_02",
           "SimTech HS-USB AT Port 9001 (COM12)", "COM12", kSimtech);
  simtech.manufacturer = "SimTech, Incorporated";
  nodes.push_back(simtech);
  // A node of a port plugged in once: its COM30 is not in SERIALCOMM.
  nodes.push_back(Port("USB\\VID_2C7C&PID_0125&MI_02\\6&11111111&0&0002",
                       "USB\\VID_2C7C&PID_0125&REV_0318&MI_02",
                       "Quectel USB AT Port (COM30)", "COM30",
                       "USB\\VID_2C7C&PID_0125\\GONE"));
  // An FTDI adapter: its port on the FTDIBUS node, below its USB device.
  DeviceNode ftdi = Node("USB\\VID_0403&PID_6001\\A50285BI", kUsbClass,
                         "USB\\VID_0403&PID_6001&REV_0600", "FTDIBUS");
  ftdi.busDescription = "FT232R USB UART";
  nodes.push_back(ftdi);
  DeviceNode ftdiPort =
      Port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
           "FTDIBUS\\COMPORT&VID_0403&PID_6001", "USB Serial Port (COM3)",
           "COM3", "USB\\VID_0403&PID_6001\\A50285BI");
  ftdiPort.manufacturer = "FTDI";
  nodes.push_back(ftdiPort);
  DeviceNode uart =
      Port("ACPI\\PNP0501\\0", "ACPI\\PNP0501", "", "COM1", "ACPI\\PNP0A03\\0");
  uart.deviceDesc = "Communications Port";
  uart.manufacturer = "(Standard port types)";
  nodes.push_back(uart);

  // The USB modems without a COM port, and devices that are none.
  DeviceNode storage = Node("USB\\VID_12D1&PID_1F01\\0123456789AB", kUsbClass,
                            "USB\\VID_12D1&PID_1F01&REV_0102", "USBSTOR");
  storage.busDescription = "HUAWEI Mobile";
  nodes.push_back(storage);
  DeviceNode noDriver =
      Node("USB\\VID_19D2&PID_0117\\7&1A2B3C4D&0&2", kOtherClass,
           "USB\\VID_19D2&PID_0117&REV_0000", "");
  noDriver.deviceDesc = "ZTE WCDMA Technologies MSM";
  noDriver.problemCode = 28;
  nodes.push_back(noDriver);
  nodes.push_back(Node("USB\\VID_12D1&PID_14DC\\8&12345678&0&1", kUsbClass,
                       "USB\\VID_12D1&PID_14DC&REV_0102", "usbccgp"));
  DeviceNode rndis = Node("USB\\VID_12D1&PID_14DC&MI_00\\9&1&0&0000",
                          "{4d36e972-e325-11ce-bfc1-08002be10318}",
                          "USB\\VID_12D1&PID_14DC&REV_0102&MI_00", "rndismp6",
                          "USB\\VID_12D1&PID_14DC\\8&12345678&0&1");
  rndis.friendlyName = "Remote NDIS based Internet Sharing Device";
  nodes.push_back(rndis);
  DeviceNode sierra = Node("USB\\VID_1199&PID_9071\\SIERRA01", kUsbClass,
                           "USB\\VID_1199&PID_9071&REV_0006", "usbccgp");
  sierra.deviceDesc = "USB Composite Device";
  nodes.push_back(sierra);
  nodes.push_back(Node("USB\\VID_1199&PID_9071&MI_03\\9&2&0&0003", kOtherClass,
                       "USB\\VID_1199&PID_9071&REV_0006&MI_03", "",
                       "USB\\VID_1199&PID_9071\\SIERRA01"));
  // Not modems: a memory stick of another maker, a modem maker's device
  // whose every interface has a driver that is none of the three.
  nodes.push_back(Node("USB\\VID_0781&PID_5567\\4C530001", kUsbClass,
                       "USB\\VID_0781&PID_5567&REV_0100", "USBSTOR"));
  nodes.push_back(Node("USB\\VID_12D1&PID_1506\\HID01", kUsbClass,
                       "USB\\VID_12D1&PID_1506&REV_0102", "HidUsb"));
  // The device whose stale port is above: no port listed, no shape.
  nodes.push_back(Node("USB\\VID_2C7C&PID_0125\\GONE", kUsbClass,
                       "USB\\VID_2C7C&PID_0125&REV_0318", "usbccgp"));
  return nodes;
}

const std::vector<std::string> kSerialComm = {
    "COM1", "COM3", "COM5", "COM6", "COM7", "COM8", "COM9", "COM12", "COM40"};

struct PortCase {
  const char *port;
  const char *description;
  bool usb;
  UsbIdentity identity;
};

TEST(DeviceTree, EachPortsRecord) {
  const PortCase cases[] = {
      {"COM7",
       "Quectel USB AT Port",
       true,
       {"2c7c", "0125", "Quectel", "EC25", "0123456789ABCDEF", 2, kQuectel}},
      {"com5",
       "Quectel USB DM Port",
       true,
       {"2c7c", "0125", "Quectel", "EC25", "0123456789ABCDEF", 0, kQuectel}},
      {"COM8",
       "Quectel USB Modem",
       true,
       {"2c7c", "0125", "Quectel", "EC25", "0123456789ABCDEF", 3, kQuectel}},
      // No serial number: the instance id's last part holds '&'.
      {"COM12",
       "SimTech HS-USB AT Port 9001",
       true,
       {"1e0e", "9001", "SimTech, Incorporated", "", "", 2, kSimtech}},
      // On its own bus, below its USB device: no interface number.
      {"COM3",
       "USB Serial Port",
       true,
       {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", -1,
        "USB\\VID_0403&PID_6001\\A50285BI"}},
      {"COM1", "Communications Port", false, {}},
      // In SERIALCOMM with no device: nothing known.
      {"COM40", "", false, {}},
  };
  const std::vector<DeviceNode> nodes = Tree();
  for (const PortCase &c : cases) {
    const PortFacts facts = FactsOfPort(nodes, c.port);
    EXPECT_EQ(facts.description, c.description) << c.port;
    EXPECT_EQ(facts.usb, c.usb) << c.port;
    const UsbIdentity &got = facts.usbIdentity;
    EXPECT_EQ(got.vendor, c.identity.vendor) << c.port;
    EXPECT_EQ(got.product, c.identity.product) << c.port;
    EXPECT_EQ(got.manufacturer, c.identity.manufacturer) << c.port;
    EXPECT_EQ(got.model, c.identity.model) << c.port;
    EXPECT_EQ(got.serial, c.identity.serial) << c.port;
    EXPECT_EQ(got.interfaceNumber, c.identity.interfaceNumber) << c.port;
    EXPECT_EQ(got.location, c.identity.location) << c.port;
    // The name, the path and the reason are the caller's.
    EXPECT_EQ(facts.name, "") << c.port;
    EXPECT_EQ(facts.reason, PortReason::kNone) << c.port;
  }
}

TEST(DeviceTree, ModemsWithoutAPort) {
  const std::vector<ModemWithoutPort> modems =
      FindModemsWithoutPort(Tree(), kSerialComm);
  ASSERT_EQ(modems.size(), 4u);
  EXPECT_EQ(modems[0].usb.vendor, "12d1");
  EXPECT_EQ(modems[0].usb.product, "1f01");
  EXPECT_EQ(modems[0].usb.model, "HUAWEI Mobile");
  EXPECT_EQ(modems[0].usb.serial, "0123456789AB");
  EXPECT_EQ(modems[0].why, NoComPortWhy::kStorageMode);
  EXPECT_EQ(modems[0].service, "USBSTOR");
  EXPECT_EQ(modems[1].usb.model, "ZTE WCDMA Technologies MSM");
  EXPECT_EQ(modems[1].usb.serial, "");
  EXPECT_EQ(modems[1].usb.location, "USB\\VID_19D2&PID_0117\\7&1A2B3C4D&0&2");
  EXPECT_EQ(modems[1].why, NoComPortWhy::kNoDriver);
  EXPECT_EQ(modems[1].problemCode, 28u);
  EXPECT_EQ(modems[2].usb.product, "14dc");
  EXPECT_EQ(modems[2].why, NoComPortWhy::kNetworkMode);
  EXPECT_EQ(modems[2].service, "rndismp6");
  // An interface without a service, no problem code.
  EXPECT_EQ(modems[3].usb.vendor, "1199");
  EXPECT_EQ(modems[3].usb.model, "USB Composite Device");
  EXPECT_EQ(modems[3].why, NoComPortWhy::kNoDriver);
  EXPECT_EQ(modems[3].problemCode, 0u);
}

TEST(DeviceTree, AModemWhosePortIsListedIsNone) {
  std::vector<DeviceNode> nodes = Tree();
  // The storage stick switched: a port of its interface, in SERIALCOMM.
  nodes.push_back(Port("USB\\VID_12D1&PID_1F01&MI_00\\A",
                       "USB\\VID_12D1&PID_1F01&MI_00",
                       "HUAWEI Mobile Connect - 3G PC UI Interface (COM4)",
                       "COM4", "USB\\VID_12D1&PID_1F01\\0123456789AB"));
  std::vector<std::string> ports = kSerialComm;
  EXPECT_EQ(FindModemsWithoutPort(nodes, ports).size(), 4u);
  ports.push_back("COM4");
  const std::vector<ModemWithoutPort> modems =
      FindModemsWithoutPort(nodes, ports);
  ASSERT_EQ(modems.size(), 3u);
  EXPECT_EQ(modems[0].usb.product, "0117");
}

TEST(DeviceTree, TheIdsTakenApart) {
  const struct {
    const char *id;
    const char *vendor;
    const char *product;
    int interfaceNumber;
  } ids[] = {
      {"USB\\VID_2C7C&PID_0125&REV_0318&MI_02", "2c7c", "0125", 2},
      {"usb\\vid_12d1&pid_1506&mi_0a", "12d1", "1506", 10},
      {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "0403", "6001", -1},
      {"USB\\VID_2C7C", "", "", -1},
      {"USB\\VID_2G7C&PID_0125", "", "", -1},
      {"ACPI\\PNP0501", "", "", -1},
  };
  for (const auto &c : ids) {
    const IdParts parts = PartsOfId(c.id);
    EXPECT_EQ(parts.vendor, c.vendor) << c.id;
    EXPECT_EQ(parts.product, c.product) << c.id;
    EXPECT_EQ(parts.interfaceNumber, c.interfaceNumber) << c.id;
  }
  EXPECT_EQ(SerialOfInstanceId(kQuectel), "0123456789ABCDEF");
  EXPECT_EQ(SerialOfInstanceId(kSimtech), "");
  EXPECT_EQ(SerialOfInstanceId("USB\\VID_2C7C&PID_0125\\"), "");
  EXPECT_EQ(WithoutPortTail("Quectel USB AT Port (COM7)", "COM7"),
            "Quectel USB AT Port");
  EXPECT_EQ(WithoutPortTail("Quectel USB AT Port (com7)", "COM7"),
            "Quectel USB AT Port");
  EXPECT_EQ(WithoutPortTail("Quectel USB AT Port (COM17)", "COM7"),
            "Quectel USB AT Port (COM17)");
  EXPECT_EQ(WithoutPortTail(" (COM7)", "COM7"), " (COM7)");
}

TEST(ScanWords, TheReasonOfEachError) {
  const struct {
    unsigned long error;
    PortReason reason;
  } cases[] = {
      {2, PortReason::kMissing},      {3, PortReason::kMissing},
      {5, PortReason::kHeld},         {32, PortReason::kHeld},
      {33, PortReason::kHeld},        {31, PortReason::kOpenFailed},
      {121, PortReason::kOpenFailed}, {1167, PortReason::kOpenFailed},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ReasonOfOpenError(c.error), c.reason) << c.error;
  }
  RefusedOpen twice;
  twice.port = "COM7";
  twice.error = 5;
  twice.listedTwice = true;
  EXPECT_EQ(ReasonOf(twice), PortReason::kListedTwice);
}

RefusedOpen Refused(const std::string &port, unsigned long error) {
  RefusedOpen refused;
  refused.port = port;
  refused.error = error;
  return refused;
}

TEST(ScanWords, TheReportInItsOrder) {
  RefusedOpen named = Refused("COM7", 5);
  named.holders = {{1234, "SMSGateway.exe"}, {88, ""}};
  named.sight = HolderSight::kNamed;
  RefusedOpen hidden = Refused("COM10", 33);
  RefusedOpen hiddenToo = Refused("COM14", 32);
  RefusedOpen cut = Refused("COM11", 5);
  cut.sight = HolderSight::kCut;
  RefusedOpen other = Refused("COM15", 121);
  other.systemWords = "The semaphore timeout period has expired.\r\n";
  RefusedOpen silent = Refused("COM16", 1234);
  RefusedOpen twice = Refused("COM17", 5);
  twice.listedTwice = true;
  const std::vector<RefusedOpen> refused = {
      named, Refused("COM9", 2), hidden, cut, hiddenToo, other, silent, twice};
  ModemWithoutPort storage;
  storage.usb = {"12d1",
                 "1f01",
                 "",
                 "HUAWEI Mobile",
                 "0123456789AB",
                 -1,
                 "USB\\VID_12D1&PID_1F01\\0123456789AB"};
  storage.why = NoComPortWhy::kStorageMode;
  storage.service = "USBSTOR";
  ModemWithoutPort noDriver;
  noDriver.usb = {"19d2",
                  "0117",
                  "",
                  "ZTE WCDMA Technologies MSM",
                  "",
                  -1,
                  "USB\\VID_19D2&PID_0117\\7&1A2B3C4D&0&2"};
  noDriver.problemCode = 28;
  ModemWithoutPort noService = noDriver;
  noService.problemCode = 0;
  ModemWithoutPort network;
  network.usb = {"12d1", "14dc", "", "", "", -1, "USB\\VID_12D1&PID_14DC\\8&1"};
  network.why = NoComPortWhy::kNetworkMode;
  network.service = "rndismp6";
  const std::string want =
      "smsprobe: COM9: listed by the system, but no device answers its name, "
      "as "
      "when a stick was unplugged\n"
      "smsprobe: COM15: cannot be opened: The semaphore timeout period has "
      "expired. (error 121)\n"
      "smsprobe: COM16: cannot be opened: the system gave no words for it "
      "(error 1234)\n"
      "smsprobe: COM7: in use by SMSGateway.exe (pid 1234), another program "
      "(pid 88)\n"
      "smsprobe: COM10: in use by another program\n"
      "smsprobe: COM11: in use by another program\n"
      "smsprobe: COM14: in use by another program\n"
      "smsprobe: COM17: already open in this program: the port is listed "
      "twice\n"
      "smsprobe: the program that holds a port \"in use by another program\" "
      "belongs to another user or is a service, out of this user's sight: a "
      "console opened as administrator shows it (smsprobe.exe run from there "
      "names it)\n"
      "smsprobe: the system's list of open handles was too long to look "
      "through in the time a scan allows: the holder of a port \"in use by "
      "another program\" is among the handles not looked at\n"
      "smsprobe: USB device 2c7c:0125 (...): COM7 interface 2\n"
      "smsprobe: USB device 12d1:1f01 (HUAWEI Mobile, serial 0123456789AB) has "
      "no COM port: it is in its storage mode (service USBSTOR)\n"
      "smsprobe:   the maker's setup on the stick's CD-ROM drive installs its "
      "driver and switches it to its modem mode; so does the maker's "
      "switching tool\n"
      "smsprobe: USB device 19d2:0117 (ZTE WCDMA Technologies MSM, at "
      "USB\\VID_19D2&PID_0117\\7&1A2B3C4D&0&2) has no COM port: no driver is "
      "installed for it (problem code 28)\n"
      "smsprobe:   install the maker's USB driver for it; until then Device "
      "Manager shows it under \"Other devices\"\n"
      "smsprobe: USB device 19d2:0117 (ZTE WCDMA Technologies MSM, at "
      "USB\\VID_19D2&PID_0117\\7&1A2B3C4D&0&2) has no COM port: no driver is "
      "installed for it (no service)\n"
      "smsprobe:   install the maker's USB driver for it; until then Device "
      "Manager shows it under \"Other devices\"\n"
      "smsprobe: USB device 12d1:14dc (at USB\\VID_12D1&PID_14DC\\8&1) has no "
      "COM port: it is in its network mode (service rndismp6)\n"
      "smsprobe:   a modem in its network mode has no AT port until its mode "
      "is switched: on its web page, or with the maker's tool\n";
  EXPECT_EQ(
      ReportText(refused, {"USB device 2c7c:0125 (...): COM7 interface 2"},
                 {storage, noDriver, noService, network}),
      want);
  EXPECT_EQ(ReportText({}, {}, {}), "");
  // Every holder named: no line on why one is not.
  EXPECT_EQ(ReportText({named}, {}, {}),
            "smsprobe: COM7: in use by SMSGateway.exe (pid 1234), another "
            "program (pid 88)\n");
  EXPECT_EQ(RefusalText(named),
            "in use by SMSGateway.exe (pid 1234), another program (pid 88)");
}

HandleEntry Entry(uint64_t pid, uint64_t handle, uint32_t access,
                  uint16_t type) {
  return HandleEntry{pid, handle, access, type};
}

TEST(HandleList, WhichHandlesAreLookedAtAndInWhichOrder) {
  constexpr uint16_t kFile = 37;
  constexpr uint16_t kEvent = 16;
  const std::vector<HandleEntry> entries = {
      Entry(100, 0x10, 0x12019f, kFile),     // 0: a big process, read and write
      Entry(100, 0x14, 0x120089, kFile),     // 1: read only
      Entry(100, 0x18, 0x1f0003, kEvent),    // 2: no file
      Entry(100, 0x1c, 0x100020, kFile),     // 3: a directory, no data access
      Entry(200, 0x20, 0x12019f, kFile),     // 4: a small process
      Entry(7, 0x24, 0x12019f, kFile),       // 5: this process
      Entry(300, 0x28, 0x120116, kFile),     // 6: write only, small
      Entry(200, 0x2c, 0x0012019f, kEvent),  // 7: no file
      Entry(100, 0x30, 0x12019f, kFile),     // 8
  };
  // Process 100 has 5 handles, 200 has 2, 300 has 1.
  EXPECT_EQ(HandlesToExamine(entries, kFile, 7),
            (std::vector<size_t>{4, 0, 8, 6, 1, 3}));
  EXPECT_EQ(HandlesToExamine(entries, 99, 7), std::vector<size_t>{});
}

TEST(HandleList, TheNamesOfAPortsDevice) {
  const std::vector<std::wstring> serial6 = {L"\\Device\\Serial6"};
  EXPECT_TRUE(HandleNamesDevice(L"\\Device\\Serial6", serial6));
  EXPECT_TRUE(HandleNamesDevice(L"\\device\\SERIAL6", serial6));
  EXPECT_FALSE(HandleNamesDevice(L"\\Device\\Serial60", serial6));
  EXPECT_FALSE(HandleNamesDevice(L"\\Device\\Serial", serial6));
  EXPECT_FALSE(HandleNamesDevice(L"", {L""}));
  // A vendor driver's name, and Wine's: the Unix device as a DOS path.
  const std::vector<std::wstring> wine = {L"\\Device\\QCUSB_COM7_2",
                                          WineHandleName(L"Z:\\dev\\pts\\20")};
  EXPECT_TRUE(HandleNamesDevice(L"\\Device\\QCUSB_COM7_2", wine));
  EXPECT_TRUE(HandleNamesDevice(L"\\??\\Z:\\dev\\pts\\20", wine));
  EXPECT_FALSE(HandleNamesDevice(L"\\??\\Z:\\dev\\pts\\2", wine));
  EXPECT_EQ(ProgramFileName(L"C:\\Program Files\\Gate\\SMSGateway.exe"),
            L"SMSGateway.exe");
  EXPECT_EQ(ProgramFileName(L"holder.exe"), L"holder.exe");
}

}  // namespace
