// The console's input on POSIX: its open and close, for CreateFileA and
// CloseHandle (create_file_close_handle.cpp); the quiet terminal of the whole
// run and its hand-over at Ctrl+Z and fg, for the side's program life
// (Linux's program_life.cpp).
// The rest of console_input.cpp is the Win32 console API of
// platform/platform.h.
#pragma once

#include "platform/posix/handles.h"

// Turns the controlling terminal's echo and line editing off until the
// program ends (signals stay on), so that keys typed during a scan wait
// unseen and unchanged for the key read, as in a Windows console's input
// buffer. The terminal as found is remembered (terminal_states.h), so that
// every way out puts it back. Without a terminal, nothing.
void StartQuietConsole();
// Ctrl+Z: the terminal as the shell gave it to us, while we are stopped.
// fg: our mode of the moment (quiet or raw) on it again, when the terminal
// is ours to change. Both async-signal-safe.
void HandBackConsole();
void TakeConsoleAgain();
HANDLE OpenConsoleInput();
void CloseConsoleInput(HandleSlot *slot);
