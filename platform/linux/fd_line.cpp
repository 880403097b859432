#include "platform/linux/fd_line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

LineWait PollFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  const int ready = poll(&entry, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? kLineInterrupted : kLineFailed;
  if (ready == 0) return kLineTimeout;
  // On a hang-up with data still queued, take the data first; the read after
  // it sees the end.
  if (entry.revents & events) return kLineReady;
  if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) return kLineGone;
  return kLineReady;
}

}  // namespace

int64_t FdLine::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

LineWait FdLine::WaitReadable(int timeoutMs) {
  return PollFor(fd_, POLLIN, timeoutMs);
}

LineWait FdLine::WaitWritable(int timeoutMs) {
  return PollFor(fd_, POLLOUT, timeoutMs);
}

ssize_t FdLine::ReadSome(void *buffer, size_t count) {
  return read(fd_, buffer, count);
}

ssize_t FdLine::WriteSome(const void *buffer, size_t count) {
  return write(fd_, buffer, count);
}
