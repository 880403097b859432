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
// can print, kLongestTurnTextBytes (probe/probe.h), is summed there from
// the rule, the messages and the widest row, and a static_assert keeps it
// below this; so nothing is ever cut.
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
