// The real line under the read and write loops: a descriptor opened with
// O_NONBLOCK, waited on with poll, timed on CLOCK_MONOTONIC.
#pragma once

#include "platform/linux/line_io.h"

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
