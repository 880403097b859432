// What the read and write loops (read_write_loops.h) run on: a clock and a
// non-blocking line. The real one is FdLine (fd_line.h); the tests give the
// loops a scripted line with a fake clock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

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
