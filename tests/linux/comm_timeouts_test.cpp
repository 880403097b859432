// The deadline arithmetic on its own; how a read and a write run on it is in
// read_write_loops_test.cpp.
#include "platform/comm_timeouts.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kMaxDword = 0xFFFFFFFFu;

TEST(CommTimeouts, AllowancesOfTheToolAndOfExtremeTimeOuts) {
  const COMMTIMEOUTS tool = {100, 1, 500, 1, 100};
  EXPECT_EQ(ReadDeadline(tool, 128, 1000, 0, 1000), 1628);
  EXPECT_EQ(ReadDeadline(tool, 128, 1000, 5, 1300), 1400);
  EXPECT_EQ(ReadDeadline(tool, 128, 1000, 5, 1590), 1628);
  EXPECT_EQ(WriteAllowance(tool, 3), 103);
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
