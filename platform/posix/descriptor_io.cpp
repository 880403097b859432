#include "platform/posix/descriptor_io.h"

#include <unistd.h>

#include <ctime>

#include "platform/posix/descriptor_wait.h"

int64_t DescriptorIo::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

IoWait DescriptorIo::WaitReadable(int timeoutMs) {
  return WaitForDescriptor(fd_, WaitFor::kReading, timeoutMs);
}

IoWait DescriptorIo::WaitWritable(int timeoutMs) {
  return WaitForDescriptor(fd_, WaitFor::kWriting, timeoutMs);
}

ssize_t DescriptorIo::ReadSome(void *buffer, size_t count) {
  return read(fd_, buffer, count);
}

ssize_t DescriptorIo::WriteSome(const void *buffer, size_t count) {
  return write(fd_, buffer, count);
}
