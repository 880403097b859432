// The console's input on Linux: its open and close, for CreateFileA and
// CloseHandle (handles.cpp), and the quiet terminal of the whole run; the
// rest of console_input.cpp is the Win32 console API of platform/platform.h.
#pragma once

#include "platform/linux/handles.h"

// Turns the controlling terminal's echo and line editing off until the
// program ends (signals stay on), so that keys typed during a scan wait
// unseen and unchanged for the key read, as in a Windows console's input
// buffer. Every way out puts the terminal back: the return from main, the
// ending signals, Ctrl+Z (fg takes it again). Without a terminal, nothing.
void StartQuietConsole();
HANDLE OpenConsoleInput();
void CloseConsoleInput(HandleSlot *slot);
