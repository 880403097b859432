// A Windows program for the handle benchmark (wine_handles.sh): the .exe's
// own holder search (platform/windows/handle_holders.cpp, compiled in), run
// on a busy port as a scan runs it, and timed.
//
//   holder_search.exe COMn RUNS
//
// Prints, for each run, "run MS SIGHT HOLDERS": how long the search took (in
// milliseconds), what it saw (named, out-of-sight, cut) and the holders it
// named (pid:program,...).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/handle_holders.h"

namespace {

const char *SightWord(HolderSight sight) {
  switch (sight) {
    case HolderSight::kNamed:
      return "named";
    case HolderSight::kOutOfSight:
      return "out-of-sight";
    case HolderSight::kCut:
      break;
  }
  return "cut";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: holder_search COMn RUNS\n");
    return 2;
  }
  const std::vector<std::string> ports = {argv[1]};
  const int runs = std::atoi(argv[2]);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int run = 0; run < runs; run++) {
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    const std::vector<FoundHolders> found = FindHandleHolders(ports);
    QueryPerformanceCounter(&end);
    std::string holders;
    for (const PortHolderFact &holder : found[0].holders) {
      holders += (holders.empty() ? "" : ",") + std::to_string(holder.pid) +
                 ":" + holder.command;
    }
    std::printf("run %.1f %s %s\n",
                double(end.QuadPart - start.QuadPart) * 1000.0 /
                    double(frequency.QuadPart),
                SightWord(found[0].sight),
                holders.empty() ? "-" : holders.c_str());
    std::fflush(stdout);
  }
  return 0;
}
