// What the read and write loops (read_write_loops.h) run on: a clock and a
// port's non-blocking I/O. The real one is DescriptorIo (descriptor_io.h);
// the tests give the loops a scripted port with a fake clock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

enum IoWait {
  kIoReady,        // the port can be read (or written) now
  kIoTimeout,      // the time given passed first
  kIoInterrupted,  // a signal cut the wait short
  kIoGone,         // hang-up, error or invalid descriptor: the device is gone
  kIoFailed,       // the wait itself failed; errno tells why
};

// A clock and a port's non-blocking I/O. ReadSome and WriteSome behave as
// read(2) and write(2) on a descriptor opened with O_NONBLOCK: a count > 0, 0
// (read: end of file), or -1 with errno (EAGAIN: nothing now).
class LoopIo {
 public:
  virtual int64_t NowMs() = 0;
  // timeoutMs < 0: no time limit.
  virtual IoWait WaitReadable(int timeoutMs) = 0;
  virtual IoWait WaitWritable(int timeoutMs) = 0;
  virtual ssize_t ReadSome(void *buffer, size_t count) = 0;
  virtual ssize_t WriteSome(const void *buffer, size_t count) = 0;

 protected:
  ~LoopIo() = default;
};
