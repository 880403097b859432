// How a run ends: its exit status (the statuses, each with its meaning, are
// in platform/exit_status.h), and the check that what it printed on
// standard output got there.
#pragma once

#include "platform/exit_status.h"

// The last step of every run that printed on standard output: main's, after
// every port is closed and the list released, and AnswerArguments', after
// the usage or the version. Waits until standard output has taken every
// byte, and returns STATUS, or kStatusWriteError with the message on
// standard error if a write failed.
int EndRun(int status);
