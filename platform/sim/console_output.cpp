// Running the tool's main with its standard output (and standard error)
// caught, and EndStandardOutput over the C library's stream.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/sim/world.h"

int SmsprobeMain(int argc, char **argv);

namespace sim {
namespace {

// What fn prints to STREAM, caught at its descriptor, which points at a
// temporary file meanwhile; the stream itself stays the C library's (only
// glibc lets it be swapped, and its bytes are the same either way).
std::string CaptureStream(FILE *stream, const std::function<void()> &fn) {
  const int descriptor = fileno(stream);
  fflush(stream);
  const bool full = stream == stdout && TheWorld->outputFull;
  FILE *file = full ? fopen("/dev/full", "w+") : tmpfile();
  const int saved = dup(descriptor);
  if (file == nullptr || saved < 0 || dup2(fileno(file), descriptor) < 0) {
    Fault(__FILE__, __LINE__, "an output stream cannot be captured");
    if (file != nullptr) fclose(file);
    if (saved >= 0) close(saved);
    return std::string();
  }
  fn();
  fflush(stream);
  // A refused write leaves its mark on the stream, not only on this run.
  clearerr(stream);
  dup2(saved, descriptor);
  close(saved);
  std::string captured;
  if (full) {  // /dev/full reads as endless zero bytes
    fclose(file);
    return captured;
  }
  rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    captured.append(buffer, got);
  }
  fclose(file);
  return captured;
}

int CallMain(const std::vector<std::string> &arguments) {
  std::vector<std::string> texts{"smsprobe"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return SmsprobeMain(static_cast<int>(texts.size()), argv.data());
}

}  // namespace

std::string Capture(const std::function<void()> &fn) {
  return CaptureStream(stdout, fn);
}

std::string RunTool() { return RunTool({}); }

std::string RunTool(const std::vector<std::string> &arguments) {
  return Capture([&arguments] {
    const int status = CallMain(arguments);
    if (status != 0) {
      Fault(__FILE__, __LINE__,
            "the tool's main returned " + std::to_string(status));
    }
  });
}

void OutputToFullDevice() { TheWorld->outputFull = true; }

ToolRun RunToolForStatus(const std::vector<std::string> &arguments) {
  ToolRun run{};
  run.err = CaptureStream(stderr, [&run, &arguments] {
    run.out = Capture([&run, &arguments] { run.status = CallMain(arguments); });
  });
  return run;
}

}  // namespace sim

int EndStandardOutput() {
  errno = 0;
  if (fflush(stdout) != 0) return errno != 0 ? errno : EIO;
  if (!ferror(stdout)) return 0;
  if (write(STDOUT_FILENO, "", 0) < 0 && errno != 0) return errno;
  return EIO;
}
