// The longest one port's turn in the probe can take, from the time-outs the
// tool sets on every port it opens (serial/serial_line.cpp) and the probe's
// commands and pause (probe/probe.cpp). turn_bound_test checks that the tool
// still uses exactly these settings.
//
// A turn is at most: the AT test twice (once at each rate), the card query
// with its pause, and the signal query, each a write and a read that end by
// their time-outs. Opening, closing and reopening the port are not timed by
// the tool; they count as instant here, as on the simulated platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace turn_bound {

// Reads: 500 ms plus 1 ms per byte asked for; the interval time-out (100 ms
// after a byte) can only end a read sooner.
constexpr int64_t kReadTotalConstantMs = 500;
constexpr int64_t kReadTotalPerByteMs = 1;
constexpr int64_t kReadIntervalMs = 100;
constexpr int64_t kReplyBytes = 128;
// Writes: 100 ms plus 1 ms per byte sent.
constexpr int64_t kWriteTotalConstantMs = 100;
constexpr int64_t kWriteTotalPerByteMs = 1;
constexpr int64_t kCardQueryPauseMs = 1100;

constexpr char kAtTest[] = "AT\r";
constexpr char kCardQuery[] = "AT+CCID\r";
constexpr char kSignalQuery[] = "AT+CSQ\r";

template <size_t N>
constexpr int64_t Length(const char (&)[N]) {
  return int64_t(N) - 1;
}

constexpr int64_t kLongestReadMs =
    kReadTotalConstantMs + kReadTotalPerByteMs * kReplyBytes;

template <size_t N>
constexpr int64_t LongestWriteMs(const char (&command)[N]) {
  return kWriteTotalConstantMs + kWriteTotalPerByteMs * Length(command);
}

template <size_t N>
constexpr int64_t LongestExchangeMs(const char (&command)[N]) {
  return LongestWriteMs(command) + kLongestReadMs;
}

constexpr int64_t kTurnBoundMs =
    2 * LongestExchangeMs(kAtTest) + LongestExchangeMs(kCardQuery) +
    kCardQueryPauseMs + LongestExchangeMs(kSignalQuery);

// The figure the README gives.
static_assert(kTurnBoundMs == 4033, "4 reads, 4 writes and the pause");

}  // namespace turn_bound
