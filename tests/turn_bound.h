// The longest one port's turn in the probe can take, from the time-outs the
// tool sets on every port it opens (kPortTimeouts, serial/serial_line.h),
// the most a read takes and the card query's pause (kReplyMaxBytes,
// kCardQueryPauseMs, probe/probe.h) and the probe's commands
// (probe/probe.cpp). turn_bound_test checks that the tool
// runs with exactly these settings; tests/fixed_figures_test.cpp holds the
// figure the README gives.
//
// A turn is at most: the AT test twice (once at each rate), the card query
// with its pause, and the signal query, each a write and a read that end by
// their time-outs. Opening, closing and reopening the port are not timed by
// the tool; they count as instant here, as on the simulated platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/probe.h"
#include "serial/serial_line.h"

namespace turn_bound {

// Reads: a constant plus so much per byte asked for; the interval time-out
// (after a byte) can only end a read sooner.
constexpr int64_t kReadTotalConstantMs = kPortTimeouts.ReadTotalTimeoutConstant;
constexpr int64_t kReadTotalPerByteMs =
    kPortTimeouts.ReadTotalTimeoutMultiplier;
constexpr int64_t kReadIntervalMs = kPortTimeouts.ReadIntervalTimeout;
constexpr int64_t kReplyBytes = kReplyMaxBytes;
// Writes: a constant plus so much per byte sent.
constexpr int64_t kWriteTotalConstantMs =
    kPortTimeouts.WriteTotalTimeoutConstant;
constexpr int64_t kWriteTotalPerByteMs =
    kPortTimeouts.WriteTotalTimeoutMultiplier;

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

}  // namespace turn_bound
