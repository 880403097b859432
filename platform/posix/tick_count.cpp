// GetTickCount on POSIX: the monotonic clock in milliseconds, which neither
// a change of the date nor a suspended process moves backwards.
#include <ctime>

#include "platform/platform.h"

DWORD GetTickCount(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Cut to 32 bits as Windows's count is: differences stay right across the
  // wrap, as unsigned arithmetic.
  const unsigned long long ms =
      static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
      static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
  return static_cast<DWORD>(ms);
}
