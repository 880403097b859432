// Which port of a USB device is which (platform/device_ports.h): the lines
// from the ports' records, as a table of cases; then the whole tool on the
// simulated platform, whose records are scripted: what the core tells the
// side at a scan's end (each port's refused open and its answer to AT,
// NotePortOutcome, then EndScanReport), the line on standard error after
// the table, one after another and with -p, and none with --json, whose
// records carry the same facts.
#include "platform/device_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace {

PortFacts UsbPort(const std::string &name, const std::string &description,
                  int interfaceNumber, const std::string &location,
                  const std::string &serial = "0123456789ABCDEF") {
  PortFacts port;
  port.name = name;
  port.description = description;
  port.usb = true;
  port.usbIdentity.vendor = "2c7c";
  port.usbIdentity.product = "0125";
  port.usbIdentity.manufacturer = "Quectel";
  port.usbIdentity.model = "EC25";
  port.usbIdentity.serial = serial;
  port.usbIdentity.interfaceNumber = interfaceNumber;
  port.usbIdentity.location = location;
  return port;
}

// A port of another maker's modem, which gives no serial number: Windows
// makes up an instance id with '&' for it.
PortFacts SimtechPort(const std::string &name, const std::string &description,
                      int interfaceNumber) {
  PortFacts port = UsbPort(name, description, interfaceNumber,
                           "USB\\VID_1E0E&PID_9001\\6&1A2B3C4D&0&3", "");
  port.usbIdentity.vendor = "1e0e";
  port.usbIdentity.product = "9001";
  port.usbIdentity.manufacturer = "SimTech";
  port.usbIdentity.model = "";
  return port;
}

PortFacts PlainPort(const std::string &name) {
  PortFacts port;
  port.name = name;
  return port;
}

constexpr char kQuectel[] = "USB\\VID_2C7C&PID_0125\\0123456789ABCDEF";

struct LinesCase {
  const char *title;
  std::vector<PortFacts> ports;
  std::vector<bool> answered;
  std::vector<std::string> lines;
};

const std::vector<LinesCase> &LinesCases() {
  static const std::vector<LinesCase> cases = {
      {"a modem's four ports on Windows: each by its description, the one "
       "that answered marked; the location holds the serial, so it is not "
       "named",
       {UsbPort("COM5", "Quectel USB DM Port", 0, kQuectel),
        UsbPort("COM6", "Quectel USB NMEA Port", 1, kQuectel),
        UsbPort("COM7", "Quectel USB AT Port", 2, kQuectel),
        UsbPort("COM8", "Quectel USB Modem", 3, kQuectel)},
       {false, false, true, false},
       {"USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF): COM5 "
        "\"Quectel USB DM Port\", COM6 \"Quectel USB NMEA Port\", COM7 "
        "\"Quectel USB AT Port\" answers AT, COM8 \"Quectel USB Modem\""}},
      {"Linux's option ports: no description of their own (the product's "
       "string), so their interface numbers; the location named",
       {UsbPort("ttyUSB0", "EC25", 0, "1-1.2"),
        UsbPort("ttyUSB1", "", 1, "1-1.2"),
        UsbPort("ttyUSB2", "EC25", 2, "1-1.2")},
       {false, true, true},
       {"USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF, at "
        "1-1.2): ttyUSB0 interface 0, ttyUSB1 interface 1 answers AT, "
        "ttyUSB2 interface 2 answers AT"}},
      {"the same description on two ports: each also by its interface",
       {UsbPort("ttyACM0", "CDC ACM", 0, "3-1"),
        UsbPort("ttyACM1", "CDC ACM", 2, "3-1"),
        UsbPort("ttyACM2", "Diagnostics", 4, "3-1")},
       {false, false, false},
       {"USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF, at "
        "3-1): ttyACM0 \"CDC ACM\" interface 0, ttyACM1 \"CDC ACM\" "
        "interface 2, ttyACM2 \"Diagnostics\"; none answers AT"}},
      {"two devices in the order of their first ports, each port with its "
       "own; one without a serial number named by its location; a device "
       "with one port of the list and a port of no USB device have no line",
       {SimtechPort("COM12", "SimTech HS-USB AT Port 9001", 2),
        PlainPort("COM1"), UsbPort("COM5", "Quectel USB DM Port", 0, kQuectel),
        SimtechPort("COM13", "SimTech HS-USB NMEA 9001", 3),
        UsbPort("COM20", "Alone", 1, "USB\\VID_2C7C&PID_0125\\OTHER", "OTHER"),
        UsbPort("COM7", "Quectel USB AT Port", 2, kQuectel)},
       {true, true, false, false, true, true},
       {"USB device 1e0e:9001 (SimTech, at "
        "USB\\VID_1E0E&PID_9001\\6&1A2B3C4D&0&3): COM12 \"SimTech HS-USB AT "
        "Port 9001\" answers AT, COM13 \"SimTech HS-USB NMEA 9001\"",
        "USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF): COM5 "
        "\"Quectel USB DM Port\", COM7 \"Quectel USB AT Port\" answers AT"}},
      {"texts from the device made safe: a control character and a byte "
       "that is no UTF-8 become '?', a Chinese name stays",
       {UsbPort("COM5", "\xE8\xB0\x83\xE5\x88\xB6\x1B[2J", 0, "1-1"),
        UsbPort("COM6", "bad \xFF byte", 1, "1-1")},
       {false, false},
       {"USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF, at "
        "1-1): COM5 \"\xE8\xB0\x83\xE5\x88\xB6?[2J\", COM6 \"bad ? byte\"; "
        "none answers AT"}},
  };
  return cases;
}

TEST(DevicePorts, LinesFromTheRecords) {
  for (const LinesCase &c : LinesCases()) {
    std::vector<ScannedPort> scanned;
    for (size_t i = 0; i < c.ports.size(); i++) {
      scanned.push_back(ScannedPort{&c.ports[i], c.answered[i]});
    }
    EXPECT_EQ(DevicePortLines(scanned), c.lines) << c.title;
  }
}

TEST(DevicePorts, SafeTextKeepsCharactersAndDropsControls) {
  const struct {
    const char *text;
    const char *safe;
  } cases[] = {
      {"Quectel USB AT Port", "Quectel USB AT Port"},
      {"Serielles USB-Ger\xC3\xA4t", "Serielles USB-Ger\xC3\xA4t"},
      {"tab\there", "tab?here"},
      {"del\x7F", "del?"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 ?31m"},                 // CSI as a C1 character
      {"cut \xE8\xB0", "cut ??"},  // a sequence cut short
      {"overlong \xC0\xAF", "overlong ??"},
      {"surrogate \xED\xA0\x80", "surrogate ???"},
  };
  for (const auto &c : cases) EXPECT_EQ(SafeText(c.text), c.safe) << c.text;
}

// ---- The whole tool on the simulated platform ------------------------------

// COM3, COM4, COM5: three ports of one modem, the AT port (COM4) the only
// one that answers; COM6, held by another program, of the same modem; COM9
// a port of no USB device.
void SetUpModem() {
  const struct {
    const char *name;
    const char *persona;
    const char *description;
    int interfaceNumber;
  } ports[] = {
      {"COM3", "silent", "Quectel USB DM Port", 0},
      {"COM4", "standard", "Quectel USB AT Port", 2},
      {"COM5", "silent", "Quectel USB NMEA Port", 1},
      {"COM6", "standard", "Quectel USB Modem", 3},
  };
  int index = 0;
  for (const auto &p : ports) {
    sim::AddRegistryValue("\\Device\\Serial" + std::to_string(index++), p.name);
    sim::Port &port = sim::AddPort(p.name, p.persona);
    port.facts.description = p.description;
    port.facts.usb = true;
    port.facts.usbIdentity =
        UsbPort(p.name, p.description, p.interfaceNumber, kQuectel).usbIdentity;
  }
  sim::FindPort("\\\\.\\COM6")->heldByOther = true;
  sim::AddRegistryValue("\\Device\\Serial9", "COM9");
  sim::AddPort("COM9", "standard");
}

constexpr char kModemLine[] =
    "smsprobe: USB device 2c7c:0125 (Quectel EC25, serial 0123456789ABCDEF): "
    "COM3 \"Quectel USB DM Port\", COM4 \"Quectel USB AT Port\" answers AT, "
    "COM5 \"Quectel USB NMEA Port\", COM6 \"Quectel USB Modem\"\n";

TEST(DevicePorts, ToldAfterTheTableOnceTheCoreHasToldEachPort) {
  for (const char *option : {"", "-p"}) {
    sim::Reset();
    SetUpModem();
    sim::QueueKey('q');
    const sim::ToolRun run =
        sim::RunToolForStatus(*option != '\0' ? std::vector<std::string>{option}
                                              : std::vector<std::string>{});
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.err, kModemLine) << option;
    // Each port once, in the list's order, after the probe: the refused
    // open's error (ERROR_ACCESS_DENIED, 5), and which answered; then the
    // scan's end, after the prompt and before the key is read.
    const std::vector<std::string> told = sim::CallsOf("NotePortOutcome");
    EXPECT_EQ(told, (std::vector<std::string>{
                        "NotePortOutcome(\\\\.\\COM3, 0, silent)",
                        "NotePortOutcome(\\\\.\\COM4, 0, answered)",
                        "NotePortOutcome(\\\\.\\COM5, 0, silent)",
                        "NotePortOutcome(\\\\.\\COM6, 5, silent)",
                        "NotePortOutcome(\\\\.\\COM9, 0, answered)"}))
        << option;
    const std::vector<std::string> &calls = sim::Calls();
    size_t lastWrite = 0;
    size_t end = 0;
    size_t key = 0;
    for (size_t i = 0; i < calls.size(); i++) {
      if (calls[i].rfind("WriteFile", 0) == 0) lastWrite = i;
      if (calls[i] == "EndScanReport" && end == 0) end = i;
      if (calls[i].rfind("ReadConsoleInputA", 0) == 0 && key == 0) key = i;
    }
    EXPECT_LT(lastWrite, end) << option;
    EXPECT_LT(end, key) << option;
  }
}

TEST(DevicePorts, EachScanToldAgainAndTheOpenErrorOfItsOwn) {
  sim::Reset();
  SetUpModem();
  // The second scan finds COM6 free and COM4 gone.
  sim::AtNextKey([] {
    sim::FindPort("\\\\.\\COM6")->heldByOther = false;
    sim::FindPort("\\\\.\\COM4")->heldByOther = true;
  });
  sim::QueueKey('\r');
  sim::QueueKey('q');
  const sim::ToolRun run = sim::RunToolForStatus({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            std::string(kModemLine) +
                "smsprobe: USB device 2c7c:0125 (Quectel EC25, serial "
                "0123456789ABCDEF): COM3 \"Quectel USB DM Port\", COM4 "
                "\"Quectel USB AT Port\", COM5 \"Quectel USB NMEA Port\", "
                "COM6 \"Quectel USB Modem\" answers AT\n");
  const std::vector<std::string> told = sim::CallsOf("NotePortOutcome");
  ASSERT_EQ(told.size(), 10u);
  EXPECT_EQ(told[8], "NotePortOutcome(\\\\.\\COM6, 0, answered)");
  EXPECT_EQ(told[6], "NotePortOutcome(\\\\.\\COM4, 5, silent)");
  EXPECT_EQ(sim::CallsOf("EndScanReport").size(), 2u);
}

TEST(DevicePorts, NoLineWithJsonTheRecordsCarryIt) {
  sim::Reset();
  SetUpModem();
  const sim::ToolRun run = sim::RunToolForStatus({"--json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(sim::CallsOf("NotePortOutcome").size(), 5u);
  // Told after the document's records were taken.
  const std::vector<std::string> &calls = sim::Calls();
  size_t lastTaken = 0;
  size_t end = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i].rfind("TakePortFacts", 0) == 0) lastTaken = i;
    if (calls[i] == "EndScanReport") end = i;
  }
  EXPECT_LT(lastTaken, end);
  EXPECT_NE(
      run.out.find(
          "\"location\": \"USB\\\\VID_2C7C&PID_0125\\\\0123456789ABCDEF\""),
      std::string::npos)
      << run.out;
}

}  // namespace
