// The deadline arithmetic on its own; how a read and a write run on it is in
// read_write_loops_test.cpp.
#include "platform/comm_timeouts.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kMaxDword = 0xFFFFFFFFu;

TEST(CommTimeouts, AllowancesOfOrdinaryAndOfExtremeTimeOuts) {
  // Every field its own figure, so that one taken for another shows: a
  // read of 128 bytes may take 300 + 2 x 128 ms, or end 20 ms after its
  // last byte; a write of 3 bytes 50 + 3 x 3 ms.
  const COMMTIMEOUTS ordinary = {20, 2, 300, 3, 50};
  EXPECT_EQ(ReadDeadline(ordinary, 128, 1000, 0, 1000), 1556);
  EXPECT_EQ(ReadDeadline(ordinary, 128, 1000, 5, 1300), 1320);
  EXPECT_EQ(ReadDeadline(ordinary, 128, 1000, 5, 1540), 1556);
  EXPECT_EQ(WriteAllowance(ordinary, 3), 59);
  EXPECT_EQ(WriteAllowance({0, 0, 0, 0, 0}, 3), kNoDeadline);

  // The largest multiplier times the largest count is no overflow (UBSan
  // would stop the test), and stays far beyond any clock reading.
  const COMMTIMEOUTS huge = {0, kMaxDword - 1, kMaxDword, kMaxDword, kMaxDword};
  const int64_t start = int64_t(1) << 40;
  const int64_t deadline = ReadDeadline(huge, kMaxDword, start, 0, start);
  EXPECT_GT(deadline, start + (int64_t(1) << 60));
  EXPECT_GT(WriteAllowance(huge, kMaxDword), int64_t(1) << 60);
  EXPECT_LE(WriteAllowance(huge, kMaxDword), kNoDeadline - start);
}

}  // namespace
