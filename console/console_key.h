// One key press from the console itself (not from standard input), without
// echo and without waiting for Enter.
// Returns the key's character byte (1..255; Enter, main or keypad, is 13),
// 0 or 224 for a key without a character (arrows, function keys, ...), or -1
// when the console cannot be opened or read. Modifier keys pressed alone, key
// releases, mouse, focus, menu and window-size events are skipped.
#pragma once

#include "platform/platform.h"

int ReadConsoleKey();

// The console's input, opened by the first ReadConsoleKey and kept for the
// life of the process; INVALID_HANDLE_VALUE until then.
extern HANDLE ConsoleInput;
