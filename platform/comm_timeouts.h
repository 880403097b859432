// When a serial read ends, and how long a write may take, under the Win32
// rules for COMMTIMEOUTS.
//
// Shared by the Linux serial layer (on a monotonic clock) and the simulated
// ports of the tests (on the virtual clock), so that both end a read or a
// write at the same moment. Pure arithmetic: no clock is read here.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// No deadline: a read waits until every byte asked for has arrived, a write
// until every byte has gone out.
constexpr int64_t kNoDeadline = INT64_MAX;

// The moment (ms, on the caller's clock) at which a read that began at
// startMs, asked for `asked` bytes and has received `got` of them (the last at
// lastByteMs) must end, if no further byte comes first. A result <= startMs
// when got is 0 means "return at once with what is queued".
int64_t ReadDeadline(const COMMTIMEOUTS &timeouts, DWORD asked, int64_t startMs,
                     DWORD got, int64_t lastByteMs);

// Whole allowance of a write of `count` bytes, in ms, or kNoDeadline.
int64_t WriteAllowance(const COMMTIMEOUTS &timeouts, DWORD count);
