// Every wait of the shared POSIX layer for a descriptor goes through this
// one function: a port's reads and writes (descriptor_io.cpp), the rest of
// a key's sequence on the console (console_input.cpp), the output
// converter's pipe (console_output.cpp).
//
// So a side whose kernel's poll() does not serve terminals (Darwin's manual
// says its poll() does not support devices) gives its own definition of it
// instead of
// poll_wait.cpp, which is poll()'s and Linux's. select() is no way out for
// every side: its sets hold descriptors below FD_SETSIZE (1024) only, and a
// scan holds every port open at once (1,100 in the end-to-end test).
#pragma once

#include "platform/posix/loop_io.h"

enum class WaitFor { kReading, kWriting };

// Waits until fd can be read (or written) without blocking, or at most
// timeoutMs (< 0: no limit). kIoReady whenever the call would not block,
// a hang-up's with data still queued among them: the read takes the data
// first, and the one after it sees the end (0, or EIO).
// kIoGone for a hang-up, an error or an invalid descriptor with nothing to
// read; kIoInterrupted when a signal's handler cut the wait short (the
// caller waits again); kIoFailed with errno set when the wait itself failed.
IoWait WaitForDescriptor(int fd, WaitFor what, int timeoutMs);
