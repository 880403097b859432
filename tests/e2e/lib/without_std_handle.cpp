// A Windows program for the Wine tests: starts another program with one of
// its standard handles missing (none given, a null handle), as a service or
// a program without a console may start the tool; the other two are this
// program's own. Wine turns a closed Unix descriptor into a handle of its
// own, so only a parent that gives none shows what the tool does without
// one. Built by the test script with the cross compiler.
//
//   without_std_handle.exe in|out|err PROGRAM [ARGUMENT...]
//
// Ends with the program's exit code; 120 when it could not be started.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: without_std_handle in|out|err PROGRAM [ARG...]\n");
    return 120;
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (strcmp(argv[1], "in") == 0) {
    startup.hStdInput = nullptr;
  } else if (strcmp(argv[1], "out") == 0) {
    startup.hStdOutput = nullptr;
  } else if (strcmp(argv[1], "err") == 0) {
    startup.hStdError = nullptr;
  } else {
    fprintf(stderr, "without_std_handle: no standard handle '%s'\n", argv[1]);
    return 120;
  }
  // The arguments are the tests' own: none holds a quote.
  std::string command;
  for (int i = 2; i < argc; i++) {
    if (i > 2) command += ' ';
    command += '"';
    command += argv[i];
    command += '"';
  }
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    fprintf(stderr, "without_std_handle: CreateProcess failed with error %lu\n",
            GetLastError());
    return 120;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 120;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
