// The waiting loops behind ReadFile and WriteFile on a serial port.
//
// They keep the Win32 COMMTIMEOUTS rules (platform/read_rules.h) on top of a
// small interface to a clock and a non-blocking line, so that the rules run
// unchanged on the real descriptor (FdLine, poll and CLOCK_MONOTONIC) and on
// a scripted line with a fake clock in the tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum LineWait {
  kLineReady,        // the line can be read (or written) now
  kLineTimeout,      // the time given passed first
  kLineInterrupted,  // a signal cut the wait short
  kLineGone,         // hang-up, error or invalid descriptor: the device is gone
  kLineFailed,       // the wait itself failed; errno tells why
};

// A clock and a non-blocking line. ReadSome and WriteSome behave as read(2)
// and write(2) on a descriptor opened with O_NONBLOCK: a count > 0, 0 (read:
// end of file), or -1 with errno (EAGAIN: nothing now).
class LineIo {
 public:
  virtual int64_t NowMs() = 0;
  // timeoutMs < 0: no time limit.
  virtual LineWait WaitReadable(int timeoutMs) = 0;
  virtual LineWait WaitWritable(int timeoutMs) = 0;
  virtual ssize_t ReadSome(void *buffer, size_t count) = 0;
  virtual ssize_t WriteSome(const void *buffer, size_t count) = 0;

 protected:
  ~LineIo() = default;
};

// The real line: a descriptor opened with O_NONBLOCK.
class FdLine final : public LineIo {
 public:
  explicit FdLine(int fd) : fd_(fd) {}
  int64_t NowMs() override;
  LineWait WaitReadable(int timeoutMs) override;
  LineWait WaitWritable(int timeoutMs) override;
  ssize_t ReadSome(void *buffer, size_t count) override;
  ssize_t WriteSome(const void *buffer, size_t count) override;

 private:
  int fd_;
};

// Reads up to `asked` bytes into buffer under the read time-outs of
// `timeouts`. *received is 0 at the start and, on return, the number of bytes
// placed in the buffer. Never takes more than asked: the rest stays queued on
// the line. Returns 0 when the time-outs (or a full buffer) ended the read,
// else the errno of what ended it (EIO when the device is gone); either way
// the bytes that arrived are kept.
int RunReadLoop(LineIo &io, const COMMTIMEOUTS &timeouts, void *buffer,
                DWORD asked, DWORD *received);

// Sends `count` bytes within the write allowance of `timeouts`. *written is
// the number that went out. Returns 0 when all went out or the allowance ran
// out first (a Win32 write time-out is no failure), else the errno of the
// failure (EIO when the device is gone).
int RunWriteLoop(LineIo &io, const COMMTIMEOUTS &timeouts, const void *buffer,
                 DWORD count, DWORD *written);
