// The scan cycle as a whole: what is printed, and what each key does.
#include <gtest/gtest.h>

#include <new>

#include "platform/sim/sim_platform.h"
#include "ports/port_list.h"
#include "tests/device_name.h"
#include "tests/expected_table.h"

namespace {

// The tool allocates its list with new (std::nothrow): a test makes the next
// so many of those allocations fail. Every other allocation is as usual.
int FailingNothrowNews = 0;

}  // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (FailingNothrowNews > 0) {
    --FailingNothrowNews;
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using expected::kFooter;
using expected::kHeaderBlock;

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
};

TEST_F(CycleTest, EmptyListPrintsHeaderThenFooterToTheByte) {
  sim::QueueKey(27, VK_ESCAPE);
  const std::string out = sim::RunTool();
  EXPECT_EQ(expected::kHeaderLine.size(), 72u);
  EXPECT_EQ(out, kHeaderBlock + kFooter);
  EXPECT_EQ(sim::KeysLeft(), 0u);
  EXPECT_EQ(PortHead, nullptr);
}

TEST_F(CycleTest, MissingRegistryKeyIsAnEmptyTable) {
  sim::SetRegistryKeyMissing();
  sim::QueueKey('q', 'Q');
  EXPECT_EQ(sim::RunTool(), kHeaderBlock + kFooter);
}

struct KeyCase {
  const char *name;
  char character;
  WORD virtualKey;
  DWORD controlState;
  int tables;  // tables printed before the program ends
};

// Each key is followed by Escape: a key that rescans prints a second table
// and is then ended by the Escape; any other key ends after one.
const KeyCase kKeyCases[] = {
    {"enter", 13, VK_RETURN, 0, 2},
    {"keypad enter", 13, VK_RETURN, ENHANCED_KEY, 2},
    {"escape", 27, VK_ESCAPE, 0, 1},
    {"space", ' ', VK_SPACE, 0, 1},
    {"letter", 'x', 'X', 0, 1},
    {"digit", '7', '7', 0, 1},
    {"ctrl+c", 3, 'C', 0x0008, 1},
    {"up arrow", 0, VK_UP, ENHANCED_KEY, 1},
    {"keypad left, num lock off", 0, VK_LEFT, 0, 1},
    {"f1", 0, VK_F1, 0, 1},
    {"f12", 0, VK_F12, 0, 1},
    {"high byte", static_cast<char>(0xE9), 'E', 0, 1},
};

TEST_F(CycleTest, KeyAtThePromptRescansOnlyForEnter) {
  for (const KeyCase &c : kKeyCases) {
    sim::Reset();
    sim::QueueKey(c.character, c.virtualKey, c.controlState);
    sim::QueueKey(27, VK_ESCAPE);
    std::string table = kHeaderBlock + kFooter;
    std::string want;
    for (int i = 0; i < c.tables; i++) want += table;
    EXPECT_EQ(sim::RunTool(), want) << c.name;
    EXPECT_EQ(sim::KeysLeft(), c.tables == 2 ? 0u : 1u) << c.name;
  }
}

TEST_F(CycleTest, EventsThatAreNoKeyPressAreSkipped) {
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD size{};
  size.EventType = WINDOW_BUFFER_SIZE_EVENT;
  INPUT_RECORD menu{};
  menu.EventType = MENU_EVENT;
  sim::QueueRecord(mouse);
  sim::QueueRecord(focus);
  sim::QueueRecord(size);
  sim::QueueRecord(menu);
  for (int modifier : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK,
                       VK_SCROLL, 0xA0, 0xA3}) {
    sim::QueueKey(0, static_cast<WORD>(modifier));
  }
  sim::QueueKeyUp('a', 'A');
  sim::QueueKeyUp(13, VK_RETURN);
  sim::QueueKey(13, VK_RETURN);  // the one key that counts: rescan
  sim::QueueKey('n', 'N');
  const std::string table = kHeaderBlock + kFooter;
  EXPECT_EQ(sim::RunTool(), table + table);
  EXPECT_EQ(sim::KeysLeft(), 0u);
}

TEST_F(CycleTest, KeyIsReadRawAndTheModeIsPutBack) {
  sim::QueueKey('x', 'X');
  sim::RunTool();
  const std::vector<std::string> calls = sim::Calls();
  std::vector<std::string> console;
  for (const std::string &call : calls) {
    if (call.find("Console") != std::string::npos) {
      console.push_back(call);
    }
  }
  // The console itself, read and write, shared for reading and writing.
  EXPECT_EQ(sim::ConsoleOpenCall(),
            "CreateFileA(CONIN$, 0xC0000000, 3, null, 3, 0, null)");
  const std::vector<std::string> want = {
      "GetConsoleMode",
      "SetConsoleMode(0x0)",
      "ReadConsoleInputA(1) in mode 0x0",
      "SetConsoleMode(0x7)",
  };
  EXPECT_EQ(console, want);
}

TEST_F(CycleTest, NoConsoleInputEndsAfterOneTable) {
  sim::SetConsoleMissing();
  sim::QueueKey(13, VK_RETURN);  // never read
  sim::AddRegistryValue("\\Device\\Serial0", "COM1");
  sim::AddPort("COM1");
  const std::string out = sim::RunTool();
  EXPECT_EQ(out.find(expected::kTitle), 0u);
  EXPECT_EQ(out.find(expected::kTitle, 1), std::string::npos);
  EXPECT_EQ(sim::KeysLeft(), 1u);
  // Torn down all the same: the port is closed and the list released.
  EXPECT_EQ(sim::FindPort(Device("COM1"))->openCount, 0);
  EXPECT_EQ(PortHead, nullptr);
}

TEST_F(CycleTest, FailedKeyReadEndsAfterTeardown) {
  // No key queued: the read fails, as on a console that is gone.
  sim::AddRegistryValue("\\Device\\Serial0", "COM1");
  sim::AddPort("COM1");
  sim::RunTool();
  EXPECT_EQ(sim::FindPort(Device("COM1"))->openCount, 0);
  const std::vector<std::string> calls = sim::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "SetConsoleMode(0x7)");
  EXPECT_EQ(calls.back(), "CloseHandle(port)");
}

TEST_F(CycleTest, RescanClosesEveryPortAndListsTheRegistryAfresh) {
  sim::AddRegistryValue("\\Device\\Serial0", "COM1");
  sim::AddPort("COM1");
  sim::AddPort("COM2").heldByOther = true;
  sim::AddRegistryValue("\\Device\\Serial1", "COM2");
  sim::QueueKey(13, VK_RETURN);
  sim::QueueKey(27, VK_ESCAPE);
  // While the first prompt waits: COM1 leaves the registry and the other
  // program lets go of COM2.
  sim::AtNextKey([] {
    EXPECT_EQ(sim::FindPort(Device("COM1"))->openCount, 1);
    sim::RemoveRegistryValue(0);
    sim::FindPort(Device("COM2"))->heldByOther = false;
  });
  const std::string out = sim::RunTool();
  const size_t second = out.find(expected::kTitle, 1);
  ASSERT_NE(second, std::string::npos);
  using expected::Row;
  using expected::UnavailableRow;
  const std::string rowCom1 = Row(Device("COM1"), "115200", expected::kNoAt,
                                  expected::kCardNotRead, expected::kNoSignal);
  const std::string rowCom2 = Row(Device("COM2"), "115200", expected::kNoAt,
                                  expected::kCardNotRead, expected::kNoSignal);
  EXPECT_EQ(out.substr(0, second),
            kHeaderBlock + "filure" + expected::kDashes + rowCom1 +
                expected::kDashes + "WriteComm failed with error 6.\n" +
                "filure" + "WriteComm failed with error 6.\n" +
                UnavailableRow(Device("COM2")) + kFooter);
  EXPECT_EQ(out.substr(second),
            kHeaderBlock + expected::kDashes + rowCom2 + kFooter);
  sim::Port *com1 = sim::FindPort(Device("COM1"));
  EXPECT_EQ(com1->opens, 2);  // 9600, then 115200; not listed the second time
  EXPECT_EQ(com1->openCount, 0);
  EXPECT_EQ(sim::FindPort(Device("COM2"))->openCount, 0);
}

// Many rescans over every kind of port: each cycle holds the same handles at
// its prompt and lets all of them go, and the leak checker sees every list
// released (a lost byte fails this test when the process ends).
TEST_F(CycleTest, TwoHundredRescansLeaveNothingOpenOrAllocated) {
  constexpr int kRescans = 200;
  const char *names[] = {"COM1", "COM2", "COM3", "COM4", "COM5"};
  for (const char *name : names) {
    sim::AddRegistryValue(std::string("\\Device\\") + name, name);
  }
  sim::AddPort("COM1", "standard");
  sim::AddPort("COM2", "fast-only");  // closed and reopened
  sim::AddPort("COM3").getCommStateError = ERROR_GEN_FAILURE;  // stays open
  sim::AddPort("COM4").heldByOther = true;                     // never opens
  // COM5 is listed but does not exist.
  for (int i = 0; i < kRescans; ++i) sim::QueueKey(13, VK_RETURN);
  sim::QueueKey(27, VK_ESCAPE);

  int prompts = 0;
  std::vector<size_t> openAtPrompt;
  std::function<void()> atPrompt = [&] {
    ++prompts;
    openAtPrompt.push_back(sim::OpenHandles());
    sim::AtNextKey(atPrompt);
  };
  sim::AtNextKey(atPrompt);
  sim::RunTool();

  EXPECT_EQ(prompts, kRescans + 1);
  EXPECT_EQ(openAtPrompt, std::vector<size_t>(kRescans + 1, 3));
  EXPECT_EQ(sim::OpenHandles(), 0u);
  for (const char *name : {"COM1", "COM2", "COM3", "COM4"}) {
    EXPECT_EQ(sim::FindPort(Device(name))->openCount, 0) << name;
  }
  EXPECT_EQ(sim::FindPort(Device("COM2"))->opens, 2 * (kRescans + 1));
}

// A scan that cannot allocate its list's head lists nothing: an empty table,
// then the prompt as usual; no walk reaches into the missing list.
TEST_F(CycleTest, ListHeadNotAllocatedGivesAnEmptyTable) {
  sim::AddRegistryValue("\\Device\\Serial0", "COM1");
  sim::AddPort("COM1", "standard");
  sim::QueueKey(27, VK_ESCAPE);
  FailingNothrowNews = 1;
  const std::string out = sim::RunTool();
  const int unused = FailingNothrowNews;
  FailingNothrowNews = 0;
  EXPECT_EQ(unused, 0) << "the list head was never asked for";
  EXPECT_EQ(out, kHeaderBlock + kFooter);
  EXPECT_EQ(sim::FindPort(Device("COM1"))->opens, 0);
  EXPECT_EQ(sim::OpenHandles(), 0u);
}

}  // namespace
