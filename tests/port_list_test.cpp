// The port list: what the registry scan lists, and the walks over it.
#include "ports/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "serial/serial_line.h"
#include "tests/device_name.h"

namespace {

std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (PortRecord *r = PortHead->next; r != nullptr; r = r->next) {
    names.push_back(r->portName);
  }
  return names;
}

PortRecord *LastRecord() {
  PortRecord *last = PortHead;
  while (last->next != nullptr) last = last->next;
  return last;
}

struct ScanCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> values;  // name, data
  DWORD errorIndex;  // RegEnumValueA fails from here on; ~0u: never
  std::vector<std::string> listed;
};

const ScanCase kScanCases[] = {
    {"enumeration order, names play no part",
     {{"\\Device\\Serial9", "COM1"}, {"\\Device\\Serial0", "COM3"}},
     ~0u,
     {Device("COM1"), Device("COM3")}},
    {"equal data give equal records",
     {{"a", "COM4"}, {"b", "COM4"}},
     ~0u,
     {Device("COM4"), Device("COM4")}},
    // 63, the record's room (platform/port_name_length.h): a macOS name
    // such as cu.usbserial-A50285BI fits with room to spare.
    {"63 characters fill the name field exactly",
     {{"a", std::string(63, 'N')}},
     ~0u,
     {Device(std::string(63, 'N'))}},
    {"64 characters are skipped, the scan goes on",
     {{"a", std::string(64, 'N')}, {"b", "COM2"}},
     ~0u,
     {Device("COM2")}},
    {"a macOS port's name",
     {{"a", "cu.usbserial-A50285BI"}},
     ~0u,
     {Device("cu.usbserial-A50285BI")}},
    {"an error at index 2 keeps indexes 0 and 1",
     {{"a", "COM1"}, {"b", "COM2"}, {"c", "COM3"}, {"d", "COM4"}},
     2,
     {Device("COM1"), Device("COM2")}},
    {"a value too big for the buffers ends the scan",
     {{"a", "COM1"}, {std::string(300, 'n'), "COM2"}, {"c", "COM3"}},
     ~0u,
     {Device("COM1")}},
    {"no values", {}, ~0u, {}},
};

TEST(PortListTest, ScanListsTheRegistryValuesInOrder) {
  for (const ScanCase &c : kScanCases) {
    sim::Reset();
    for (const auto &value : c.values)
      sim::AddRegistryValue(value.first, value.second);
    if (c.errorIndex != ~0u)
      sim::SetRegistryErrorAt(c.errorIndex, ERROR_INVALID_FUNCTION);
    std::string printed = sim::Capture([] { EnumCommPorts(); });
    EXPECT_EQ(printed, "") << c.name;
    ASSERT_NE(PortHead, nullptr) << c.name;
    EXPECT_EQ(ListedNames(), c.listed) << c.name;
    EXPECT_EQ(PortCursor, LastRecord()) << c.name;
    // Registry handled as the scan must: key opened read-only, closed again,
    // both sizes 256 at every call.
    EXPECT_EQ(
        sim::CallsOf("RegOpenKeyExA"),
        std::vector<std::string>{
            "RegOpenKeyExA(HKLM, Hardware\\DeviceMap\\SerialComm, 0, 0x20019)"})
        << c.name;
    for (const std::string &call : sim::CallsOf("RegEnumValueA")) {
      EXPECT_NE(call.find("name=256, reserved=null, type=null, data=256"),
                std::string::npos)
          << c.name << ": " << call;
    }
    EXPECT_EQ(sim::CallsOf("RegCloseKey").size(), 1u) << c.name;
    FreeCommPorts();
  }
}

TEST(PortListTest, MissingKeyGivesOnlyTheHead) {
  sim::Reset();
  sim::SetRegistryKeyMissing();
  EnumCommPorts();
  ASSERT_NE(PortHead, nullptr);
  EXPECT_EQ(PortHead->next, nullptr);
  EXPECT_EQ(PortCursor, PortHead);
  EXPECT_TRUE(sim::CallsOf("RegCloseKey").empty());
  CloseAllComm();
  EXPECT_TRUE(sim::CallsOf("CloseHandle").empty());
  FreeCommPorts();  // releases the head alone; the leak checker watches
}

TEST(PortListTest, CloseAllCommPassesEveryHandleAndEndsWithTheCursorNull) {
  sim::Reset();
  sim::AddRegistryValue("a", "COM1");
  sim::AddRegistryValue("b", "COM2");
  sim::AddRegistryValue("c", "COM3");
  sim::AddPort("COM1");
  sim::AddPort("COM2").getCommStateError =
      ERROR_GEN_FAILURE;  // open, unconfigured
  // COM3 does not exist: its record holds the invalid handle.
  EnumCommPorts();
  const std::string printed = sim::Capture([] { OpenAllComm(); });
  EXPECT_EQ(printed, "GetCommState failed with error 31.\nfilure");
  EXPECT_EQ(PortCursor, nullptr);
  CloseAllComm();
  EXPECT_EQ(PortCursor, nullptr);
  // COM3's invalid handle is not passed on: to Windows it means the process.
  EXPECT_EQ(
      sim::CallsOf("CloseHandle"),
      (std::vector<std::string>{"CloseHandle(port)", "CloseHandle(port)"}));
  EXPECT_EQ(sim::FindPort(Device("COM1"))->openCount, 0);
  EXPECT_EQ(sim::FindPort(Device("COM2"))->openCount, 0);
  FreeCommPorts();
}

// The texts start empty and the handle as "no handle", so a record is never
// read with stray bytes in it.
TEST(PortListTest, FieldsTheScanDoesNotSetStartEmpty) {
  sim::Reset();
  sim::AddRegistryValue("a", "COM1");
  EnumCommPorts();
  const PortRecord *record = PortHead->next;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->handle, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(record->cardNo, "");
  EXPECT_STREQ(record->signal, "");
  EXPECT_STREQ(record->atFlag, "");
  EXPECT_EQ(record->unavailable, 0);
  EXPECT_EQ(record->baudRate, 0);
  EXPECT_STREQ(record->cardDigits, "");
  EXPECT_EQ(record->cardWhole, 0);
  EXPECT_EQ(record->rssi, 0);
  EXPECT_EQ(record->ber, 0);
  EXPECT_EQ(record->signalGiven, 0);
  EXPECT_EQ(record->atAnswered, 0);
  EXPECT_EQ(record->details.asked, 0);
  EXPECT_STREQ(record->details.manufacturer, "");
  EXPECT_STREQ(record->details.iccid, "");
  EXPECT_EQ(record->details.sim, SimState::kNotGiven);
  EXPECT_EQ(record->details.creg.state, RegistrationState::kNotGiven);
  EXPECT_EQ(record->details.iccidSource, CardSource::kNone);
  FreeCommPorts();
}

}  // namespace
