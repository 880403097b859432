#include "platform/posix/read_write_loops.h"

#include <cerrno>

#include "platform/comm_timeouts.h"

namespace {

// A line waits an int of ms at most, as poll does; a longer wait is made in
// pieces of this size.
constexpr int64_t kLongestWaitMs = int64_t{60} * 60 * 1000;

// The poll time-out that ends at `deadline`: -1 for no deadline, 0 when it has
// passed. *capped tells that the wait was cut to a piece and a time-out of it
// does not mean the deadline is reached.
int WaitMsUntil(int64_t deadline, int64_t now, bool *capped) {
  *capped = false;
  if (deadline == kNoDeadline) return -1;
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
int ErrorOfWait(IoWait wait) {
  if (wait == kIoGone) return EIO;
  if (wait == kIoFailed) return ErrnoOr(EIO);
  return 0;
}

}  // namespace

int RunReadLoop(LoopIo &io, const COMMTIMEOUTS &timeouts, void *buffer,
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
    const IoWait wait = io.WaitReadable(waitMs);
    if (wait == kIoInterrupted) continue;
    if (wait == kIoTimeout) {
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

int RunWriteLoop(LoopIo &io, const COMMTIMEOUTS &timeouts, const void *buffer,
                 DWORD count, DWORD *written) {
  *written = 0;
  const BYTE *in = static_cast<const BYTE *>(buffer);
  const int64_t allowance = WriteAllowance(timeouts, count);
  const int64_t start = io.NowMs();
  const int64_t deadline =
      allowance == kNoDeadline ? kNoDeadline : start + allowance;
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
    const IoWait wait = io.WaitWritable(waitMs);
    if (wait == kIoTimeout && !capped) break;
    result = ErrorOfWait(wait);
    if (result != 0) break;
  }
  *written = sent;
  return result;
}
