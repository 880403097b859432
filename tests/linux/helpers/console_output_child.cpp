// Prints a piece of the tool's GBK text through the Linux output layer, the
// last character split across two writes, as the tool's printf calls would.
// Started by the console output tests with a chosen locale; CHILD_MODE
// picks what it does besides:
//   (unset)  the piece, then, with CHILD_WAIT_FOR_KEY, a wait for a key
//   order    the piece with no line end, the layer's flush, one line on
//            standard error, as the layer does before a key's wait
//   flush    the piece and its line end, fflush(stdout), then a wait for a
//            key: what stdio wrote is to be out while the child waits
//   bulk     CHILD_BULK_LINES lines of "端口号 " and the line's number, more
//            than a pipe holds, then the return from main
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/console_output.h"

int main() {
  const char *mode = getenv("CHILD_MODE");
  if (mode != nullptr && strcmp(mode, "bulk") == 0) {
    const long lines = strtol(getenv("CHILD_BULK_LINES"), nullptr, 10);
    for (long i = 0; i < lines; i++) printf("\xB6\xCB\xBF\xDA\xBA\xC5 %ld\n", i);
    return 0;
  }
  printf("%s",
         "<<\xB6\xCB\xBF\xDA"
         "AT\xB1");
  fflush(stdout);
  printf("%s", "\xEA\xCA\xB6>>");
  if (mode != nullptr && strcmp(mode, "order") == 0) {
    FlushStandardOutput();
    fputs("[stderr]\n", stderr);
    return 0;
  }
  printf("\n");
  const bool flush = mode != nullptr && strcmp(mode, "flush") == 0;
  if (flush) fflush(stdout);
  if (flush || getenv("CHILD_WAIT_FOR_KEY") != nullptr) {
    char c;
    // The line is out while the child waits here (on a terminal, with no
    // flush but stdio's own at the line's end).
    if (read(STDIN_FILENO, &c, 1) != 1) return 1;
  }
  return 0;
}
