// scan_floor: the time one scan takes when every wait is exactly as long as
// the modems and the tool's time-outs make it, and nothing else costs time.
//
//   scan_floor [--parallel] [--details] [--table FILE] NAME=PERSONA...
//
// Each argument is a port (NAME as SMSPROBE_PORTS gives it, e.g. pts/3) with
// the modem persona behind it. The whole tool runs once on the simulated
// platform, without a console, as the Linux binary runs without a terminal:
// one table, then the end. Prints the scan's length on the virtual clock in
// milliseconds; with --table, writes the table it printed (GBK) to FILE, so
// that a real run on the same names can be checked against it. With
// --parallel the tool runs with -p, every port in parallel: the floor is then
// that of the slowest port alone. With --details it runs with -d too, and
// the table's output ends with the blocks after it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modem/modem_model.h"
#include "platform/sim/sim_platform.h"

int SmsprobeMain(int argc, char **argv);

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: scan_floor [--parallel] [--details] [--table FILE] "
               "NAME=PERSONA...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *tablePath = nullptr;
  bool parallel = false;
  bool details = false;
  int first = 1;
  if (argc > first && std::strcmp(argv[first], "--parallel") == 0) {
    parallel = true;
    first++;
  }
  if (argc > first && std::strcmp(argv[first], "--details") == 0) {
    details = true;
    first++;
  }
  if (argc > first + 1 && std::strcmp(argv[first], "--table") == 0) {
    tablePath = argv[first + 1];
    first += 2;
  }
  if (first >= argc) return Usage();

  sim::Reset();
  sim::SetConsoleMissing();
  for (int i = first; i < argc; i++) {
    const char *equals = std::strchr(argv[i], '=');
    if (equals == nullptr || equals == argv[i]) return Usage();
    const std::string name(argv[i], size_t(equals - argv[i]));
    const std::string persona = equals + 1;
    if (FindPersona(persona) == nullptr) {
      std::fprintf(stderr, "scan_floor: unknown persona '%s'\n",
                   persona.c_str());
      return 2;
    }
    sim::AddRegistryValue("\\Device\\Serial" + std::to_string(i - first), name);
    sim::AddPort(name, persona);
  }

  int status = -1;
  const std::string table = sim::Capture([&status, parallel, details] {
    char program[] = "smsprobe";
    char inParallel[] = "-p";
    char asked[] = "-d";
    char *args[] = {program, nullptr, nullptr, nullptr};
    int count = 1;
    if (parallel) args[count++] = inParallel;
    if (details) args[count++] = asked;
    status = SmsprobeMain(count, args);
  });
  if (status != 0) {
    std::fprintf(stderr, "scan_floor: the tool returned %d\n", status);
    return 1;
  }
  if (tablePath != nullptr) {
    FILE *out = std::fopen(tablePath, "wb");
    if (out == nullptr ||
        std::fwrite(table.data(), 1, table.size(), out) != table.size() ||
        std::fclose(out) != 0) {
      std::perror("scan_floor: --table");
      return 1;
    }
  }
  std::printf("%lld\n", static_cast<long long>(sim::Now()));
  return 0;
}
