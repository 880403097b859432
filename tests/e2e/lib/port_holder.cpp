// A Windows program for the Wine tests: holds a COM port open, as a
// gateway program would, until a file appears (or two minutes pass). Built
// by the test script with the cross compiler.
//
//   port_holder.exe COM33 STOPFILE
//
// Prints "held PID" (its Windows process id) once the port is open, or
// "refused ERROR" and ends with status 1.
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: port_holder COMn STOPFILE\n");
    return 2;
  }
  char path[64];
  std::snprintf(path, sizeof path, "\\\\.\\%s", argv[1]);
  const HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", GetLastError());
    return 1;
  }
  std::printf("held %lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  for (int waited = 0; waited < 1200; waited++) {
    if (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  CloseHandle(port);
  return 0;
}
