// How a run ends: its exit status, and the check that what it printed on
// standard output got there.
//   0  the table's run ended at a key other than Enter; with --json, at
//      least one port's modem answered AT; --help or --version answered
//   1  with --json, no port's modem answered AT (or the list was empty)
//   2  an argument the tool does not know (arguments.h), before any scan
//   3  standard output could not be written (a full disk, /dev/full, a
//      closed pipe, no standard output at all), in any of those runs:
//      "smsprobe: write error: REASON" on standard error
#pragma once

constexpr int kStatusDone = 0;
constexpr int kStatusNoneAnswered = 1;
constexpr int kStatusWriteError = 3;

// The last step of every run that printed on standard output: main's, after
// every port is closed and the list released, and AnswerArguments', after
// the usage or the version. Waits until standard output has taken every
// byte, and returns STATUS, or kStatusWriteError with the message on
// standard error if a write failed.
int EndRun(int status);
