// Terminal bytes to console key presses.
//
// A terminal sends a key as bytes: a character as itself (one byte, or two
// to four in UTF-8), a grey or function key as an escape sequence. The
// decoder turns the bytes at the front of a buffer into the one key-down
// INPUT_RECORD that the console of Windows would report for that key, and
// says how many bytes it took. It does no I/O: whoever reads the terminal
// keeps the bytes and tells it whether more may still arrive, which is how
// Escape pressed alone is told from the start of a sequence.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// dwControlKeyState bits for the modifiers a sequence or byte reveals.
constexpr DWORD kKeyRightAltPressed = 0x0001;
constexpr DWORD kKeyLeftAltPressed = 0x0002;
constexpr DWORD kKeyLeftCtrlPressed = 0x0008;
constexpr DWORD kKeyShiftPressed = 0x0010;

// The virtual-key code of a character that no key of its own produces
// (punctuation, letters outside ASCII), as Windows reports characters that
// arrive without a keystroke.
constexpr WORD kVkPacket = 0xE7;
// The code of a complete escape sequence that names no key we know. It is
// no modifier, and the record carries ENHANCED_KEY, so the key read treats
// it as an extended key (lead byte 224) rather than waiting on.
constexpr WORD kVkUnassigned = 0xFF;

// Decodes the key at the front of bytes[0, size) into *record and returns the
// number of bytes it used, at least 1. Returns 0, and leaves *record alone,
// when there is nothing to decode yet: size is 0, or the bytes are the
// unfinished start of a sequence or character and moreMayCome is true. With
// moreMayCome false an unfinished start is decided on what is there: ESC
// alone is Escape, a cut-off sequence an unknown key, a cut-off UTF-8
// character one key press.
size_t DecodeKey(const unsigned char *bytes, size_t size, bool moreMayCome,
                 INPUT_RECORD *record);
