// Where the text of a port's turn goes. One after another, as the tool
// probes by default, every turn prints straight to standard output, as it
// always has. When every port is probed in parallel, each port's thread prints
// into its turn's own text instead, and the scan prints each text whole, in
// list order, once that turn and every turn before it are done: the same
// bytes in the same order (probe/probe.cpp, ProbeAllCommInParallel).
//
// Everything the core prints goes through PrintText (console/table.cpp, the
// serial messages of serial/serial_line.cpp), which knows which of the two
// the calling thread does.
#pragma once

#include <cstddef>

// A turn's text: its dash rule, its diagnostics and its row. The most a turn
// can print is 409 bytes: the rule (71), four failed writes' messages
// (4 x 41, "WriteComm failed with error -2147483648.\n"), the reopen's
// "GetCommState failed with error -2147483648.\n" (46), and the widest row
// (128: a 67-byte name and its space, the rate's 12, the AT flag's 10, the
// card's 26, an 11-byte signal and the line feed). So nothing is ever cut.
constexpr size_t kTurnTextBytes = 1024;

struct TurnText {
  char bytes[kTurnTextBytes];  // zero-terminated
  size_t length;
};

// From now on the calling thread prints into *text, emptied first; with
// nullptr, to standard output again.
void PrintInto(TurnText *text);

// printf to standard output, or the same text appended to the calling
// thread's turn text.
void PrintText(const char *format, ...) __attribute__((format(printf, 1, 2)));
