// The descriptor wait of descriptor_wait.h on poll(2): Linux's, for every
// descriptor the layer waits on (a terminal, a pipe).
#include <poll.h>

#include <cerrno>

#include "platform/posix/descriptor_wait.h"

IoWait WaitForDescriptor(int fd, WaitFor what, int timeoutMs) {
  const short events = what == WaitFor::kReading ? POLLIN : POLLOUT;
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
