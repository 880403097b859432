#include "platform/posix/descriptor_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

IoWait PollFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  const int ready = poll(&entry, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? kIoInterrupted : kIoFailed;
  if (ready == 0) return kIoTimeout;
  // On a hang-up with data still queued, take the data first; the read after
  // it sees the end.
  if (entry.revents & events) return kIoReady;
  if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) return kIoGone;
  return kIoReady;
}

}  // namespace

int64_t DescriptorIo::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

IoWait DescriptorIo::WaitReadable(int timeoutMs) {
  return PollFor(fd_, POLLIN, timeoutMs);
}

IoWait DescriptorIo::WaitWritable(int timeoutMs) {
  return PollFor(fd_, POLLOUT, timeoutMs);
}

ssize_t DescriptorIo::ReadSome(void *buffer, size_t count) {
  return read(fd_, buffer, count);
}

ssize_t DescriptorIo::WriteSome(const void *buffer, size_t count) {
  return write(fd_, buffer, count);
}
