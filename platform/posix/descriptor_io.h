// The read and write loops' I/O on a real port: its descriptor, opened with
// O_NONBLOCK, waited on by descriptor_wait.h, timed on CLOCK_MONOTONIC.
#pragma once

#include "platform/posix/loop_io.h"

class DescriptorIo final : public LoopIo {
 public:
  explicit DescriptorIo(int fd) : fd_(fd) {}
  int64_t NowMs() override;
  IoWait WaitReadable(int timeoutMs) override;
  IoWait WaitWritable(int timeoutMs) override;
  ssize_t ReadSome(void *buffer, size_t count) override;
  ssize_t WriteSome(const void *buffer, size_t count) override;

 private:
  int fd_;
};
