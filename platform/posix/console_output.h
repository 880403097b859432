// The tool's standard output on a POSIX terminal: GBK converted to UTF-8 on
// its way out (console_output.cpp says when and how).
#pragma once

// Puts the converter between stdout and where standard output goes, unless
// the locale names a GB charset or SMSPROBE_NO_CONVERT is set. stdout stays
// the C library's own stream (printf writes to it as ever); what it writes
// to descriptor 1 goes out converted, by a thread of the layer. Called once
// at start-up (the side's: Linux's program_life.h), before anything is
// printed.
void InstallOutputConverter();

// Where standard output really goes: descriptor 1, or, while the converter
// runs, the descriptor that was 1 before it (descriptor 1 is then the
// converter's pipe). Ask it, not descriptor 1, whether the output is a
// terminal, a pipe or a file.
int StandardOutputDescriptor();

// fflush(stdout), and then, while the converter runs, a wait until every
// byte of it has gone out: what is written to standard error or to the
// terminal after this comes after the table.
void FlushStandardOutput();

// EndStandardOutput (platform/beyond_win32.h) is defined here too: after the
// flush, the error of the converter's refused write, or of stdout's own.
