// The tool's standard output on a Linux terminal: GBK converted to UTF-8 on
// its way to fd 1 (console_output.cpp says when).
#pragma once

// Replaces stdout, the FILE that printf writes to, with a stream whose
// writes are converted on their way to fd 1, unless the locale names a GB
// charset or SMSPROBE_NO_CONVERT is set. Called once at start-up
// (program_life.h), before anything is printed.
void InstallOutputConverter();
