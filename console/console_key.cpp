#include "console/console_key.h"

#include "platform/platform.h"

HANDLE ConsoleInput = INVALID_HANDLE_VALUE;

namespace {

// Keys that produce no code of their own: pressed alone they are not a
// choice at the prompt.
bool IsModifierKey(WORD virtualKey) {
  switch (virtualKey) {
    case 0:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return virtualKey >= VK_LSHIFT && virtualKey <= VK_RMENU;
  }
}

// The code of one input record: the key's value, or 256 to skip the record.
int KeyCodeOf(const INPUT_RECORD &record) {
  constexpr int kSkip = 256;
  if (record.EventType != KEY_EVENT) return kSkip;
  const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
  if (!key.bKeyDown) return kSkip;
  const unsigned char character =
      static_cast<unsigned char>(key.uChar.AsciiChar);
  if (character != 0) return character;
  if (IsModifierKey(key.wVirtualKeyCode)) return kSkip;
  // Extended keys: the grey keys carry a lead byte of 224, the others 0.
  return (key.dwControlKeyState & ENHANCED_KEY) != 0 ? 224 : 0;
}

}  // namespace

int ReadConsoleKey() {
  if (ConsoleInput == INVALID_HANDLE_VALUE) {
    ConsoleInput = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (ConsoleInput == INVALID_HANDLE_VALUE) return -1;
  }

  DWORD savedMode = 0;
  if (!GetConsoleMode(ConsoleInput, &savedMode)) return -1;
  // No line input, no echo, no processed input: one raw key press.
  SetConsoleMode(ConsoleInput, 0);

  int result = -1;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputA(ConsoleInput, &record, 1, &count) || count != 1) {
      result = -1;
      break;
    }
    const int code = KeyCodeOf(record);
    if (code <= 255) {
      result = code;
      break;
    }
  }

  SetConsoleMode(ConsoleInput, savedMode);
  return result;
}
