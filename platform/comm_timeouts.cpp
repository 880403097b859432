#include "platform/comm_timeouts.h"

namespace {

constexpr DWORD kMaxDword = 0xFFFFFFFFu;

// The longest allowance counted exactly (about 290 million years); longer
// ones are cut to it, so that adding one to a clock reading cannot overflow.
constexpr int64_t kLongestAllowance = INT64_MAX / 4;

int64_t TotalAllowance(DWORD multiplier, DWORD constant, DWORD count) {
  if (multiplier == 0 && constant == 0) return kNoDeadline;
  // At most (2^32 - 1) * (2^32 - 1) + 2^32 - 1, which fits in 64 unsigned bits.
  const uint64_t total = uint64_t(multiplier) * count + constant;
  return total > uint64_t(kLongestAllowance) ? kLongestAllowance
                                             : int64_t(total);
}

}  // namespace

int64_t ReadDeadline(const COMMTIMEOUTS &t, DWORD asked, int64_t startMs,
                     DWORD got, int64_t lastByteMs) {
  const DWORD interval = t.ReadIntervalTimeout;
  const DWORD mult = t.ReadTotalTimeoutMultiplier;
  const DWORD constant = t.ReadTotalTimeoutConstant;

  // MAXDWORD interval with no totals: take what is queued, never wait.
  if (interval == kMaxDword && mult == 0 && constant == 0) return startMs;
  // MAXDWORD interval and multiplier with a constant: return as soon as any
  // byte is there, else wait up to the constant.
  if (interval == kMaxDword && mult == kMaxDword && constant != 0 &&
      constant != kMaxDword) {
    return got > 0 ? startMs : startMs + int64_t(constant);
  }

  int64_t deadline = kNoDeadline;
  const int64_t total =
      TotalAllowance(mult == kMaxDword ? 0 : mult, constant, asked);
  if (total != kNoDeadline) deadline = startMs + total;
  // The interval timer starts with the first byte, not with the read.
  if (interval != 0 && interval != kMaxDword && got > 0) {
    const int64_t gap = lastByteMs + int64_t(interval);
    if (gap < deadline) deadline = gap;
  }
  return deadline;
}

int64_t WriteAllowance(const COMMTIMEOUTS &t, DWORD count) {
  return TotalAllowance(t.WriteTotalTimeoutMultiplier,
                        t.WriteTotalTimeoutConstant, count);
}
