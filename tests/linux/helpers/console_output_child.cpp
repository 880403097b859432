// Prints a piece of the tool's GBK text through the Linux output layer, the
// last character split across two writes, as the tool's printf calls would.
// Started by the console output tests with a chosen locale.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  printf("%s",
         "<<\xB6\xCB\xBF\xDA"
         "AT\xB1");
  fflush(stdout);
  printf("%s", "\xEA\xCA\xB6>>\n");
  if (getenv("CHILD_WAIT_FOR_KEY") != nullptr) {
    char c;
    // The line is out, unflushed, while the child waits here.
    if (read(STDIN_FILENO, &c, 1) != 1) return 1;
  }
  return 0;
}
