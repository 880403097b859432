// A scan, as a POSIX side sees the tool's cycle: it starts when the tool
// takes the port list (the side's RegOpenKeyExA: Linux's registry.cpp) and
// ends when the tool, its table out, waits for its key (ReadConsoleInputA,
// console_input.cpp). What the side keeps per scan is begun and ended in
// these two, which the side defines (Linux: platform/linux/scan_hooks.cpp,
// which says what it begins and ends), and nowhere else.
#pragma once

void StartScan();
void EndScan();
