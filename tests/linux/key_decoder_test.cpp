#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
  const char *name;
  std::string bytes;
  bool moreMayCome;
  size_t used;  // 0: waits for more
  unsigned char character;
  WORD virtualKey;
  DWORD state;  // the expected dwControlKeyState, ENHANCED_KEY included
};

const DWORD E = ENHANCED_KEY;
const DWORD kCtrl = kKeyLeftCtrlPressed;
const DWORD kShift = kKeyShiftPressed;

const Case kCases[] = {
    // Characters.
    {"Enter", "\r", true, 1, 13, VK_RETURN, 0},
    {"line feed is Enter", "\n", true, 1, 13, VK_RETURN, 0},
    {"letter", "q", true, 1, 'q', 'Q', 0},
    {"capital", "Q", true, 1, 'Q', 'Q', kShift},
    {"digit", "7", true, 1, '7', '7', 0},
    {"space", " ", true, 1, ' ', VK_SPACE, 0},
    {"punctuation", "#", true, 1, '#', kVkPacket, 0},
    {"Ctrl+C", "\x03", true, 1, 3, 'C', kCtrl},
    {"Tab", "\t", true, 1, 9, VK_TAB, 0},
    {"Backspace", "\x7F", true, 1, 0x7F, VK_BACK, 0},
    {"Ctrl+Space", std::string(1, '\0'), true, 1, 0, VK_SPACE, kCtrl},
    {"only the first of type-ahead", "ab\r", true, 1, 'a', 'A', 0},
    {"nothing yet", "", true, 0, 0, 0, 0},
    {"nothing at all", "", false, 0, 0, 0, 0},

    // Escape alone, and ESC before a byte that starts no sequence.
    {"ESC waits", "\x1B", true, 0, 0, 0, 0},
    {"ESC alone", "\x1B", false, 1, 27, VK_ESCAPE, 0},
    {"ESC then a letter", "\x1Bx", true, 1, 27, VK_ESCAPE, 0},
    {"ESC then ESC", "\x1B\x1B[A", true, 1, 27, VK_ESCAPE, 0},

    // Grey keys: no character, ENHANCED_KEY.
    {"up", "\x1B[A", true, 3, 0, VK_UP, E},
    {"down", "\x1B[B", true, 3, 0, VK_DOWN, E},
    {"right", "\x1B[C", true, 3, 0, VK_RIGHT, E},
    {"left", "\x1B[D", true, 3, 0, VK_LEFT, E},
    {"Home", "\x1B[H", true, 3, 0, VK_HOME, E},
    {"End", "\x1B[F", true, 3, 0, VK_END, E},
    {"SS3 up", "\x1BOA", true, 3, 0, VK_UP, E},
    {"SS3 Home", "\x1BOH", true, 3, 0, VK_HOME, E},
    {"Home ~", "\x1B[1~", true, 4, 0, VK_HOME, E},
    {"Insert", "\x1B[2~", true, 4, 0, VK_INSERT, E},
    {"Delete", "\x1B[3~", true, 4, 0, VK_DELETE, E},
    {"End ~", "\x1B[4~", true, 4, 0, VK_END, E},
    {"Page Up", "\x1B[5~", true, 4, 0, VK_PRIOR, E},
    {"Page Down", "\x1B[6~", true, 4, 0, VK_NEXT, E},
    {"Ctrl+up", "\x1B[1;5A", true, 6, 0, VK_UP, E | kCtrl},
    {"Shift+Delete", "\x1B[3;2~", true, 6, 0, VK_DELETE, E | kShift},
    {"sequence before type-ahead", "\x1B[Aq", true, 3, 0, VK_UP, E},

    // Keypad Enter is Enter, and a grey key.
    {"keypad Enter", "\x1BOM", true, 3, 13, VK_RETURN, E},

    // Function keys: no character, no ENHANCED_KEY.
    {"F1 SS3", "\x1BOP", true, 3, 0, VK_F1, 0},
    {"F4 SS3", "\x1BOS", true, 3, 0, VK_F1 + 3, 0},
    {"F1 vt220", "\x1B[11~", true, 5, 0, VK_F1, 0},
    {"F5", "\x1B[15~", true, 5, 0, VK_F1 + 4, 0},
    {"F6", "\x1B[17~", true, 5, 0, VK_F1 + 5, 0},
    {"F12", "\x1B[24~", true, 5, 0, VK_F12, 0},
    {"Linux console F1", "\x1B[[A", true, 4, 0, VK_F1, 0},
    {"Linux console F5", "\x1B[[E", true, 4, 0, VK_F1 + 4, 0},
    {"Shift+F1 xterm", "\x1B[1;2P", true, 6, 0, VK_F1, kShift},

    // Unknown and broken sequences: one key, no character, extended.
    {"unknown final", "\x1B[5z", true, 4, 0, kVkUnassigned, E},
    {"unknown number", "\x1B[99~", true, 5, 0, kVkUnassigned, E},
    {"bracketed paste mark", "\x1B[200~x", true, 6, 0, kVkUnassigned, E},
    {"private parameters", "\x1B[?1;2c", true, 7, 0, kVkUnassigned, E},
    {"CSI waits", "\x1B[", true, 0, 0, 0, 0},
    {"CSI parameters wait", "\x1B[1;5", true, 0, 0, 0, 0},
    {"SS3 waits", "\x1BO", true, 0, 0, 0, 0},
    {"Linux console prefix waits", "\x1B[[", true, 0, 0, 0, 0},
    {"cut-off CSI", "\x1B[1;", false, 4, 0, kVkUnassigned, E},
    {"CR cuts a sequence short", "\x1B[1\r", true, 3, 0, kVkUnassigned, E},

    // UTF-8: one key press per character, carrying its first byte.
    {"two-byte UTF-8", "\xC3\xA9z", true, 2, 0xC3, kVkPacket, 0},
    {"three-byte UTF-8", "\xE4\xBD\xA0", true, 3, 0xE4, kVkPacket, 0},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", true, 4, 0xF0, kVkPacket, 0},
    {"UTF-8 waits", "\xE4\xBD", true, 0, 0, 0, 0},
    {"cut-off UTF-8", "\xE4\xBD", false, 2, 0xE4, kVkPacket, 0},
    {"UTF-8 broken by ASCII",
     "\xE4"
     "a",
     true, 1, 0xE4, kVkPacket, 0},
    {"stray continuation byte", "\x80", true, 1, 0x80, kVkPacket, 0},
};

TEST(DecodeKey, ByteSequences) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    INPUT_RECORD record;
    std::memset(&record, 0xAB, sizeof record);
    const size_t used =
        DecodeKey(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                  c.bytes.size(), c.moreMayCome, &record);
    ASSERT_EQ(used, c.used);
    if (used == 0) continue;
    const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
    EXPECT_EQ(record.EventType, KEY_EVENT);
    EXPECT_TRUE(key.bKeyDown);
    EXPECT_EQ(key.wRepeatCount, 1);
    EXPECT_EQ(static_cast<unsigned char>(key.uChar.AsciiChar), c.character);
    EXPECT_EQ(key.wVirtualKeyCode, c.virtualKey);
    EXPECT_EQ(key.dwControlKeyState, c.state);
  }
}

// However a terminal's bytes arrive, the keys come out whole and in order.
TEST(DecodeKey, TypeAheadDecodesInOrder) {
  const std::string bytes = "a\x1B[A\r\x1BOP\xE4\xBD\xA0\n";
  const WORD expected[] = {'A', VK_UP, VK_RETURN, VK_F1, kVkPacket, VK_RETURN};
  size_t offset = 0;
  for (WORD virtualKey : expected) {
    INPUT_RECORD record;
    const size_t used = DecodeKey(
        reinterpret_cast<const unsigned char *>(bytes.data()) + offset,
        bytes.size() - offset, true, &record);
    ASSERT_GT(used, 0u);
    EXPECT_EQ(record.Event.KeyEvent.wVirtualKeyCode, virtualKey);
    offset += used;
  }
  EXPECT_EQ(offset, bytes.size());
}

// A sequence that never ends is not waited on for ever.
TEST(DecodeKey, OverlongSequenceEnds) {
  const std::string bytes = "\x1B[" + std::string(40, '1');
  INPUT_RECORD record;
  EXPECT_EQ(DecodeKey(reinterpret_cast<const unsigned char *>(bytes.data()),
                      bytes.size(), true, &record),
            bytes.size());
  EXPECT_EQ(record.Event.KeyEvent.wVirtualKeyCode, kVkUnassigned);
}

}  // namespace
