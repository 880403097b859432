#include "platform/linux/read_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/read_rules.h"

namespace {

// poll takes an int of ms; a longer wait is made in pieces of this size.
constexpr int64_t kLongestWaitMs = int64_t{60} * 60 * 1000;

// The poll time-out that ends at `deadline`: -1 for no deadline, 0 when it has
// passed. *capped tells that the wait was cut to a piece and a time-out of it
// does not mean the deadline is reached.
int WaitMsUntil(int64_t deadline, int64_t now, bool *capped) {
  *capped = false;
  if (deadline == kNoReadDeadline) return -1;
  if (deadline <= now) return 0;
  if (deadline - now > kLongestWaitMs) {
    *capped = true;
    return static_cast<int>(kLongestWaitMs);
  }
  return static_cast<int>(deadline - now);
}

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// The errno that a wait's outcome ends a read or write with, or 0 when the
// wait ended none (the line is ready, the time ran out, a signal came).
int ErrorOfWait(LineWait wait) {
  if (wait == kLineGone) return EIO;
  if (wait == kLineFailed) return ErrnoOr(EIO);
  return 0;
}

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

int RunReadLoop(LineIo &io, const COMMTIMEOUTS &timeouts, void *buffer,
                DWORD asked, DWORD *received) {
  *received = 0;
  if (asked == 0) return 0;
  BYTE *out = static_cast<BYTE *>(buffer);
  const int64_t start = io.NowMs();
  int64_t lastByte = start;
  DWORD got = 0;
  int result = 0;
  while (got < asked) {
    // Recomputed on every turn: the interval timer moves with each byte, and
    // after a signal the wait resumes with only the time that is left.
    const int64_t deadline =
        ReadDeadline(timeouts, asked, start, got, lastByte);
    bool capped = false;
    const int waitMs = WaitMsUntil(deadline, io.NowMs(), &capped);
    const LineWait wait = io.WaitReadable(waitMs);
    if (wait == kLineInterrupted) continue;
    if (wait == kLineTimeout) {
      if (capped) continue;
      break;
    }
    result = ErrorOfWait(wait);
    if (result != 0) break;
    const ssize_t n = io.ReadSome(out + got, asked - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
      lastByte = io.NowMs();
    } else if (n == 0) {
      result = EIO;  // end of file on a terminal: it hung up
      break;
    } else if (errno != EAGAIN && errno != EINTR) {
      result = ErrnoOr(EIO);
      break;
    }
    // The deadline had already passed: that was the last look at the queue.
    if (waitMs == 0) break;
  }
  *received = got;
  return result;
}

int RunWriteLoop(LineIo &io, const COMMTIMEOUTS &timeouts, const void *buffer,
                 DWORD count, DWORD *written) {
  *written = 0;
  const BYTE *in = static_cast<const BYTE *>(buffer);
  const int64_t allowance = WriteAllowance(timeouts, count);
  const int64_t start = io.NowMs();
  const int64_t deadline =
      allowance == kNoReadDeadline ? kNoReadDeadline : start + allowance;
  DWORD sent = 0;
  int result = 0;
  while (sent < count) {
    const ssize_t n = io.WriteSome(in + sent, count - sent);
    if (n > 0) {
      sent += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      result = ErrnoOr(EIO);
      break;
    }
    // The line takes nothing now: wait for room, within the allowance. When
    // the allowance runs out it is a write time-out, which is no failure.
    bool capped = false;
    const int waitMs = WaitMsUntil(deadline, io.NowMs(), &capped);
    if (waitMs == 0) break;
    const LineWait wait = io.WaitWritable(waitMs);
    if (wait == kLineTimeout && !capped) break;
    result = ErrorOfWait(wait);
    if (result != 0) break;
  }
  *written = sent;
  return result;
}
