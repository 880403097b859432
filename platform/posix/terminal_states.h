// Every terminal whose settings this program changes, ports and the console
// alike, in one table of descriptors. Before its first change to a terminal
// the program remembers, for that descriptor, the settings as found, whether
// this program set TIOCEXCL on it, and whether it carries the program's own
// output; everything is put back from here, one descriptor at a time when it
// is closed (Restore, then Forget), or all at once on the way out (RestoreAll:
// the exit routine and the ending signals' handlers of the side's program
// life, Linux's program_life.h).
//
// The table is fixed storage that grows by chunks that never move
// (stable_chunks.h), one entry per descriptor number; an entry is published
// whole and withdrawn before it is cleared, so that RestoreAll may run in a
// signal handler at any moment.
//
// Several threads change terminals at once when every port is probed in
// parallel (the reopen at the second rate, the closes). Each change, from
// its first step to the table's record of it, is made while the thread holds
// the terminals (TerminalsHeld), with every signal blocked meanwhile; the
// putting back of everything waits for them too. So a signal's handler
// never runs on a thread that holds them, and it finds every terminal either
// not yet touched or remembered: none half changed.
//
// Two descriptors may be on one terminal: the console's quiet descriptor and
// its raw one, or the user's own terminal listed as a port. The later one
// remembered found the terminal as the earlier one had set it, so RestoreAll
// puts the later ones back first and the terminal ends as it was found first.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

// Held by a thread from the first step of a change to a terminal to the
// table's record of it: TIOCEXCL to Remember at an open, the settings at
// SetCommState, Restore to the close. Blocks every signal of the thread
// while held; not to be taken again by the thread that holds it.
class TerminalsHeld {
 public:
  TerminalsHeld();
  ~TerminalsHeld();
  TerminalsHeld(const TerminalsHeld &) = delete;
  TerminalsHeld &operator=(const TerminalsHeld &) = delete;

 private:
  sigset_t before_;
};

// Remembers the terminal on fd before this program changes it: `found` its
// settings (nullptr when they could not be read: nothing to put back),
// `exclusive` whether this program set TIOCEXCL on it, `carriesOurOutput`
// whether it is the user's own terminal, whose queued output and typed-ahead
// keys are the user's and are never dropped. False when the table cannot grow
// (no memory); nothing is remembered then.
bool Remember(int fd, const termios *found, bool exclusive,
              bool carriesOurOutput);

// The settings remembered for fd as found, or nullptr. Async-signal-safe.
const termios *FoundSettings(int fd);

// Puts the terminal on fd back as it was found, short of closing it: unsent
// output dropped (unless it carries our output), the settings restored (not
// while another process group has the terminal in its foreground: that
// change would stop the program, and the terminal is the shell's then), our
// TIOCEXCL given up. It stays remembered. Async-signal-safe.
void Restore(int fd);

// Forgets fd, before its descriptor is closed.
void Forget(int fd);

// Restore for every descriptor remembered, the later of two on one terminal
// first, once no other thread is in the middle of a change.
// Async-signal-safe.
void RestoreAll();

// RestoreAll for the way out (the ending signals' handlers, the exit
// routine): the terminals stay held by the caller, so that no other thread
// changes one after they were put back. Async-signal-safe.
void RestoreAllForGood();

