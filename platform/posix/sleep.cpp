// Sleep on POSIX: nanosleep for the whole time given, whatever signals come.
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short; sleep the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
