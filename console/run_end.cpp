#include "console/run_end.h"

#include <cstdio>
#include <cstring>

#include "platform/beyond_win32.h"

int EndRun(int status) {
  const int err = EndStandardOutput();
  if (err == 0) return status;
  // The table or the document is lost: the one thing the user must learn,
  // on the one stream left.
  fprintf(stderr, "smsprobe: write error: %s\n", strerror(err));
  fflush(stderr);
  return kStatusWriteError;
}
