// The .exe's standard output on a console (console_output.cpp): what the
// rest of the Windows side needs of it.
#pragma once

// Waits until everything printed to standard output so far is out: on a
// console, written by the relay (at most a couple of seconds); else
// flushed. The report on standard error comes after it (scan_report.cpp).
void WaitForConsoleOutput();
