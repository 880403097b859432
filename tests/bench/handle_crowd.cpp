// A Windows program for the handle benchmark (wine_handles.sh): a process
// that holds many handles, as the other programs of a busy machine do, until
// a file appears.
//
//   handle_crowd.exe KIND COUNT FILE STOPFILE
//
// KIND: "mix", a machine's kinds (of every ten handles, seven events, one
// registry key, one file open for reading and one for reading and writing,
// FILE), or "files", every handle FILE open for reading and writing, as a
// port is: the most a holder search has to look at. Prints "ready COUNT".
// The file handles are duplicates of one open each: Wine's server keeps a
// Unix descriptor for every open, and the process's limit (ulimit -n) would
// end the crowd, and the server, long before 100,000; a duplicate is a handle
// of its own in the list all the same.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HANDLE OpenFile(const char *file, DWORD access) {
  return CreateFileA(file, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  return handle != INVALID_HANDLE_VALUE &&
         DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                         &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: handle_crowd mix|files COUNT FILE STOPFILE\n");
    return 2;
  }
  const bool mix = std::strcmp(argv[1], "mix") == 0;
  const long count = std::atol(argv[2]);
  const char *file = argv[3];
  const HANDLE readWrite = OpenFile(file, GENERIC_READ | GENERIC_WRITE);
  const HANDLE readOnly = OpenFile(file, GENERIC_READ);
  long held = 0;
  for (long i = 0; i < count; i++) {
    bool ok = false;
    if (!mix) {
      ok = Duplicate(readWrite);
    } else if (i % 10 < 7) {
      ok = CreateEventW(nullptr, FALSE, FALSE, nullptr) != nullptr;
    } else if (i % 10 == 7) {
      HKEY key = nullptr;
      ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key) ==
           ERROR_SUCCESS;
    } else {
      ok = Duplicate(i % 10 == 8 ? readOnly : readWrite);
    }
    if (!ok) break;
    held++;
  }
  std::printf("ready %ld\n", held);
  std::fflush(stdout);
  while (GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  return 0;
}
