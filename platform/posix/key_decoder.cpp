#include "platform/posix/key_decoder.h"

#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1B;
// A sequence longer than this without its final byte is garbage; it is
// taken as one unknown key instead of being waited on for ever.
constexpr size_t kMaxSequence = 32;

void SetKey(INPUT_RECORD *record, unsigned char character, WORD virtualKey,
            DWORD controlKeyState) {
  std::memset(record, 0, sizeof *record);
  record->EventType = KEY_EVENT;
  KEY_EVENT_RECORD &key = record->Event.KeyEvent;
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtualKey;
  key.uChar.AsciiChar = static_cast<CHAR>(character);
  key.dwControlKeyState = controlKeyState;
}

void SetUnknownKey(INPUT_RECORD *record) {
  SetKey(record, 0, kVkUnassigned, ENHANCED_KEY);
}

// The key of one byte that is no part of a sequence.
void DecodeByte(unsigned char b, INPUT_RECORD *record) {
  if (b == '\r' || b == '\n') {
    // A terminal in canonical mode has turned an Enter typed before the raw
    // read began into a line feed; both are Enter.
    SetKey(record, '\r', VK_RETURN, 0);
  } else if (b == '\t') {
    SetKey(record, b, VK_TAB, 0);
  } else if (b == '\b' || b == 0x7F) {  // Backspace sends either
    SetKey(record, b, VK_BACK, 0);
  } else if (b == kEsc) {
    SetKey(record, b, VK_ESCAPE, 0);
  } else if (b == 0) {  // Ctrl+Space (Ctrl+@): a key without a character
    SetKey(record, 0, VK_SPACE, kKeyLeftCtrlPressed);
  } else if (b <= 26) {  // Ctrl+A .. Ctrl+Z, Ctrl+C among them
    SetKey(record, b, static_cast<WORD>('A' + b - 1), kKeyLeftCtrlPressed);
  } else if (b < 0x20) {  // Ctrl with \ ] ^ _
    SetKey(record, b, kVkPacket, kKeyLeftCtrlPressed);
  } else if (b == ' ') {
    SetKey(record, b, VK_SPACE, 0);
  } else if (b >= '0' && b <= '9') {
    SetKey(record, b, b, 0);
  } else if (b >= 'a' && b <= 'z') {
    SetKey(record, b, static_cast<WORD>(b - 'a' + 'A'), 0);
  } else if (b >= 'A' && b <= 'Z') {
    SetKey(record, b, b, kKeyShiftPressed);
  } else {
    SetKey(record, b, kVkPacket, 0);
  }
}

// The modifier parameter of xterm's sequences is 1 plus a bit mask.
DWORD ModifierState(unsigned parameter) {
  if (parameter < 2) return 0;
  const unsigned mask = parameter - 1;
  DWORD state = 0;
  if ((mask & 1) != 0) state |= kKeyShiftPressed;
  if ((mask & 2) != 0) state |= kKeyLeftAltPressed;
  if ((mask & 4) != 0) state |= kKeyLeftCtrlPressed;
  return state;
}

struct NumberedKey {
  unsigned number;  // the first parameter of ESC [ n ~
  WORD virtualKey;
};

// ESC [ n ~ (vt220, xterm, the Linux console, rxvt with ^ $ @ instead of ~).
constexpr NumberedKey kNumberedKeys[] = {
    {1, VK_HOME},     {2, VK_INSERT},   {3, VK_DELETE},   {4, VK_END},
    {5, VK_PRIOR},    {6, VK_NEXT},     {7, VK_HOME},     {8, VK_END},
    {11, VK_F1},      {12, VK_F1 + 1},  {13, VK_F1 + 2},  {14, VK_F1 + 3},
    {15, VK_F1 + 4},  {17, VK_F1 + 5},  {18, VK_F1 + 6},  {19, VK_F1 + 7},
    {20, VK_F1 + 8},  {21, VK_F1 + 9},  {23, VK_F1 + 10}, {24, VK_F1 + 11},
    {25, VK_F1 + 12}, {26, VK_F1 + 13}, {28, VK_F1 + 14}, {29, VK_F1 + 15},
    {31, VK_F1 + 16}, {32, VK_F1 + 17}, {33, VK_F1 + 18}, {34, VK_F1 + 19},
};

bool IsGreyKey(WORD virtualKey) {
  return (virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) ||
         virtualKey == VK_INSERT || virtualKey == VK_DELETE;
}

// A non-character key: the grey keys carry ENHANCED_KEY, as on Windows.
void SetExtendedKey(INPUT_RECORD *record, WORD virtualKey, DWORD state) {
  SetKey(record, 0, virtualKey,
         state | (IsGreyKey(virtualKey) ? ENHANCED_KEY : 0));
}

// The key named by a letter final, in either CSI or SS3 form; false when the
// letter names none.
bool LetterKey(unsigned char final, WORD *virtualKey) {
  switch (final) {
    case 'A':
      *virtualKey = VK_UP;
      return true;
    case 'B':
      *virtualKey = VK_DOWN;
      return true;
    case 'C':
      *virtualKey = VK_RIGHT;
      return true;
    case 'D':
      *virtualKey = VK_LEFT;
      return true;
    case 'H':
      *virtualKey = VK_HOME;
      return true;
    case 'F':
      *virtualKey = VK_END;
      return true;
    case 'E':
      *virtualKey = VK_CLEAR;
      return true;  // keypad 5
    case 'P':
      *virtualKey = VK_F1;
      return true;
    case 'Q':
      *virtualKey = VK_F1 + 1;
      return true;
    case 'R':
      *virtualKey = VK_F1 + 2;
      return true;
    case 'S':
      *virtualKey = VK_F1 + 3;
      return true;
    default:
      return false;
  }
}

struct Parameters {
  unsigned first;
  unsigned last;
  int count;
};

// Reads the decimal parameters "n;m" of a sequence; other parameter bytes
// (such as '?' or '<' of private sequences) only make the key unknown.
bool ParseParameters(const unsigned char *begin, const unsigned char *end,
                     Parameters *out) {
  *out = Parameters{0, 0, 0};
  unsigned current = 0;
  bool inNumber = false;
  for (const unsigned char *p = begin; p < end; p++) {
    if (*p >= '0' && *p <= '9') {
      current = current * 10 + (*p - '0');
      if (current > 10000) return false;
      inNumber = true;
    } else if (*p == ';') {
      if (out->count == 0) out->first = current;
      out->count++;
      current = 0;
      inNumber = false;
    } else {
      return false;
    }
  }
  if (inNumber || out->count > 0) {
    if (out->count == 0) out->first = current;
    out->count++;
    out->last = current;
  }
  return true;
}

// A complete CSI sequence ESC [ params final.
void DecodeCsi(const unsigned char *params, const unsigned char *paramsEnd,
               unsigned char final, INPUT_RECORD *record) {
  Parameters p;
  if (!ParseParameters(params, paramsEnd, &p)) {
    SetUnknownKey(record);
    return;
  }
  const DWORD modifiers = p.count >= 2 ? ModifierState(p.last) : 0;
  WORD virtualKey = 0;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    DWORD state = modifiers;
    if (final == '^' || final == '@') state |= kKeyLeftCtrlPressed;  // rxvt
    if (final == '$' || final == '@') state |= kKeyShiftPressed;
    for (const NumberedKey &key : kNumberedKeys) {
      if (key.number == p.first) {
        SetExtendedKey(record, key.virtualKey, state);
        return;
      }
    }
  } else if (final == 'Z') {  // Shift+Tab
    SetKey(record, '\t', VK_TAB, kKeyShiftPressed);
    return;
  } else if (final >= 'a' && final <= 'd') {  // rxvt: Shift with an arrow
    LetterKey(static_cast<unsigned char>(final - 'a' + 'A'), &virtualKey);
    SetExtendedKey(record, virtualKey, kKeyShiftPressed);
    return;
  } else if (LetterKey(final, &virtualKey)) {
    SetExtendedKey(record, virtualKey, modifiers);
    return;
  }
  SetUnknownKey(record);
}

// A complete SS3 sequence ESC O params final.
void DecodeSs3(const unsigned char *params, const unsigned char *paramsEnd,
               unsigned char final, INPUT_RECORD *record) {
  Parameters p;
  if (!ParseParameters(params, paramsEnd, &p)) {
    SetUnknownKey(record);
    return;
  }
  const DWORD modifiers = p.count >= 1 ? ModifierState(p.last) : 0;
  WORD virtualKey = 0;
  if (final == 'M') {  // the keypad's Enter: a grey key
    SetKey(record, '\r', VK_RETURN, modifiers | ENHANCED_KEY);
  } else if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
    LetterKey(static_cast<unsigned char>(final - 'a' + 'A'), &virtualKey);
    SetExtendedKey(record, virtualKey, kKeyLeftCtrlPressed);
  } else if (final >= 'j' && final <= 'y') {
    // The keypad in application mode: * + , - . / and the digits.
    const char keypad[] = "*+,-./0123456789";
    DecodeByte(static_cast<unsigned char>(keypad[final - 'j']), record);
  } else if (LetterKey(final, &virtualKey)) {
    SetExtendedKey(record, virtualKey, modifiers);
  } else {
    SetUnknownKey(record);
  }
}

// An escape sequence at bytes[0] == ESC, bytes[1] == '[' or 'O'. Returns the
// bytes used, or 0 when the sequence is unfinished and more may come.
size_t DecodeSequence(const unsigned char *bytes, size_t size, bool moreMayCome,
                      INPUT_RECORD *record) {
  const bool csi = bytes[1] == '[';
  size_t i = 2;
  // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
  if (csi && size > 2 && bytes[2] == '[') {
    if (size == 3) {
      if (moreMayCome) return 0;
      SetUnknownKey(record);
      return 3;
    }
    const unsigned char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') {
      SetExtendedKey(record, static_cast<WORD>(VK_F1 + (letter - 'A')), 0);
    } else {
      SetUnknownKey(record);
    }
    return 4;
  }
  const size_t paramsBegin = i;
  while (i < size && bytes[i] >= 0x30 && bytes[i] <= 0x3F) i++;  // parameters
  const size_t paramsEnd = i;
  while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x2F)
    i++;  // intermediates
  if (i == size) {
    if (moreMayCome && size < kMaxSequence) return 0;
    SetUnknownKey(record);  // cut off: what came of it is one unknown key
    return size;
  }
  const unsigned char final = bytes[i];
  if (final < 0x40 || final > 0x7E) {
    // A byte that cannot end a sequence: the sequence ends before it, and it
    // is a key of its own.
    SetUnknownKey(record);
    return i;
  }
  if (paramsEnd != i) {  // intermediate bytes: no key we know
    SetUnknownKey(record);
  } else if (csi) {
    DecodeCsi(bytes + paramsBegin, bytes + paramsEnd, final, record);
  } else {
    DecodeSs3(bytes + paramsBegin, bytes + paramsEnd, final, record);
  }
  return i + 1;
}

// A UTF-8 character of several bytes is one key press; the record carries
// its first byte, which is never 0 and never 13.
size_t DecodeUtf8(const unsigned char *bytes, size_t size, bool moreMayCome,
                  INPUT_RECORD *record) {
  const unsigned char lead = bytes[0];
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  size_t used = 1;
  while (used < length && used < size && (bytes[used] & 0xC0) == 0x80) used++;
  if (used < length && used == size && moreMayCome) return 0;
  SetKey(record, lead, kVkPacket, 0);
  return used;
}

}  // namespace

size_t DecodeKey(const unsigned char *bytes, size_t size, bool moreMayCome,
                 INPUT_RECORD *record) {
  if (size == 0) return 0;
  const unsigned char b = bytes[0];
  if (b == kEsc) {
    if (size == 1) {
      if (moreMayCome) return 0;
      DecodeByte(b, record);  // Escape alone
      return 1;
    }
    if (bytes[1] == '[' || bytes[1] == 'O') {
      return DecodeSequence(bytes, size, moreMayCome, record);
    }
    DecodeByte(b, record);  // ESC before a byte that starts no sequence
    return 1;
  }
  if (b >= 0x80) return DecodeUtf8(bytes, size, moreMayCome, record);
  DecodeByte(b, record);
  return 1;
}
