// The waiting loops behind ReadFile and WriteFile on a serial port.
//
// They keep the Win32 COMMTIMEOUTS rules (platform/comm_timeouts.h) on top of
// a small interface to a clock and a port's non-blocking I/O (LoopIo,
// loop_io.h), so that the rules run unchanged on the real descriptor
// (DescriptorIo, descriptor_io.h) and on a scripted port with a fake clock in
// the tests.
#pragma once

#include "platform/platform.h"
#include "platform/posix/loop_io.h"

// Reads up to `asked` bytes into buffer under the read time-outs of
// `timeouts`. *received is 0 at the start and, on return, the number of bytes
// placed in the buffer. Never takes more than asked: the rest stays queued on
// the line. Returns 0 when the time-outs (or a full buffer) ended the read,
// else the errno of what ended it (EIO when the device is gone); either way
// the bytes that arrived are kept.
int RunReadLoop(LoopIo &io, const COMMTIMEOUTS &timeouts, void *buffer,
                DWORD asked, DWORD *received);

// Sends `count` bytes within the write allowance of `timeouts`. *written is
// the number that went out. Returns 0 when all went out or the allowance ran
// out first (a Win32 write time-out is no failure), else the errno of the
// failure (EIO when the device is gone).
int RunWriteLoop(LoopIo &io, const COMMTIMEOUTS &timeouts, const void *buffer,
                 DWORD count, DWORD *written);
