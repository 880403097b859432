// The tool's exit statuses, each once, for the core (console/run_end.h,
// console/arguments.cpp, main.cpp) and for the Linux side's start-up
// (platform/linux/program_life.cpp), which refuses to start with the write
// error's status; the end-to-end scripts read them here too
// (tests/e2e/lib/common.bash). A program reads the status before the
// output: 0 found, 1 none, 2 trouble with the command line, as grep's.
//   0  the table's run ended at a key other than Enter; with --json, at
//      least one port's modem answered AT; --help or --version answered
//   1  with --json, no port's modem answered AT (or the list was empty)
//   2  an argument the tool does not know (console/arguments.h), before
//      any scan
//   3  standard output could not be written (a full disk, /dev/full, a
//      closed pipe, no standard output at all), in any of those runs:
//      "smsprobe: write error: REASON" on standard error; or, on Linux, a
//      closed standard descriptor could not be held before anything was
//      opened
#pragma once

constexpr int kStatusDone = 0;
constexpr int kStatusNoneAnswered = 1;
constexpr int kStatusUnknownArgument = 2;
constexpr int kStatusWriteError = 3;
