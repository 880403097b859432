// The Linux program's life: what the layer does before main runs, in order,
// and the one routine that undoes it on every way out. The tool's code knows
// nothing of Linux, so program_start.cpp calls StartProgram from a
// constructor in the tool's own binaries; the layer's tests call it in the
// child processes that play the tool.
//
// StartProgram, in this order:
//  0. holds every closed descriptor among 0, 1 and 2 on /dev/null
//     (HoldClosedStandardDescriptors), before anything else is opened, so
//     that no port, terminal or file of the program can become its standard
//     input, output or error; if one cannot be held, even after step 1, the
//     program ends there with status 3 (RefuseToStart in program_life.cpp);
//  1. raises the descriptor limit (RaiseDescriptorLimit), so that every port
//     the system lists can be held at once;
//  2. puts the GBK-to-UTF-8 converter behind stdout (console_output.h),
//     before anything is printed;
//  3. makes stdout line-buffered (SendOutputByLines), whatever it is
//     connected to;
//  4. installs the handlers of the signals that end a program (with or
//     without a terminal) and of Ctrl+Z and fg, which kHandledSignals in
//     program_life.cpp lists;
//  5. registers the exit routine with atexit;
//  6. makes the console quiet (console_input.h), when there is a terminal.
// The handlers and the exit routine come before the first change to a
// terminal, so that whatever ends the program after it finds it undone.
//
// The way out is the same whatever it is: the return from main, exit, an
// ending signal, the terminal hung up (SIGHUP, or a failed key read and the
// return from main when SIGHUP is ignored). The exit routine tells the
// port reasons that no prompt has told yet (port_report.h says where
// standard error is written) and puts back every terminal this program
// changed (RestoreAll, terminal_states.h); an ending signal's handler does
// the putting back only (the reasons need allocation) and then dies of the
// signal as it would have without the handler.
//
// The exit routine is registered in a constructor, before the static objects
// of other files may have been made; it runs after their destructors then.
// So what it reads lives to the end of the process and is never destroyed
// (the notes of port_report.cpp, the terminal states).
#pragma once

void StartProgram();

// Every descriptor among 0, 1 and 2 that is closed (fcntl's EBADF) is opened
// on /dev/null, in the direction its stream does not go: 0 for writing, 1
// and 2 for reading. So a port's open can never take one of them (the
// table or the JSON document would go into the modem, a modem's bytes be
// read as a key), while each still refuses what its stream does with
// EBADF, as a closed one did: a closed standard output still ends the run
// with status 3 and the write error (run_end.h). Returns 0, or the errno of
// the open that failed, with the descriptor it was for in *unheld (unless
// null); the ones below it are held by then. program_start.cpp calls it
// before every other constructor too.
int HoldClosedStandardDescriptors(int *unheld);

// Raises the soft limit on open descriptors to the hard limit, so that every
// port the system lists can be held at once, as on Windows; a port is
// refused for lack of descriptors only beyond what the system allows.
void RaiseDescriptorLimit();

// Makes stdout line-buffered, as the C library makes it on a terminal only.
// Into a pipe or a file (smsprobe | tee scan.log) each row then goes out as
// its port's turn ends, not in blocks at the end of a scan that can take a
// minute; the bytes are the same. Called after the converter is installed,
// so that it applies to whichever stream stdout then is.
void SendOutputByLines();
