// Writes the fuzzer's seed inputs into the directory given (emptied first):
// every modem persona on a sound port, with --details and without, a few
// typical ones under every port fault, the slowest port there is (the
// slow-link modem with its writes stalled to the AT test's time-out, with
// --details too) and a port with nothing on the line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "modem/modem_model.h"
#include "modem/modem_persona.h"
#include "platform/sim/port_script.h"
#include "tests/turn_bound.h"

namespace {

bool Write(const std::filesystem::path &dir, const std::string &name,
           const sim::PortScript &script) {
  std::ofstream file(dir / name, std::ios::binary);
  file << sim::EncodePortScript(script);
  return bool(file);
}

sim::PortScript ScriptOf(const std::string &persona, sim::PortFault fault,
                         int64_t writeStallMs = 0, bool details = false) {
  sim::PortScript script;
  script.persona = *FindPersona(persona);
  script.fault = fault;
  script.writeStallMs = writeStallMs;
  script.details = details;
  return script;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  bool ok = true;
  for (const auto &entry : PersonaList()) {
    ok &= Write(dir, entry.first, ScriptOf(entry.first, sim::PortFault::kNone));
    ok &= Write(dir, entry.first + ".details",
                ScriptOf(entry.first, sim::PortFault::kNone, 0, true));
  }
  for (const char *persona : {"standard", "fast-only", "drip"}) {
    for (int f = 1; f < sim::kPortFaultCount; f++) {
      const auto fault = static_cast<sim::PortFault>(f);
      ok &= Write(dir, std::string(persona) + "." + sim::PortFaultName(fault),
                  ScriptOf(persona, fault));
    }
  }
  ok &= Write(dir, "drip.stalled",
              ScriptOf("drip", sim::PortFault::kNone,
                       turn_bound::LongestWriteMs(turn_bound::kAtTest)));
  ok &= Write(dir, "drip.stalled.details",
              ScriptOf("drip", sim::PortFault::kNone,
                       turn_bound::LongestWriteMs(turn_bound::kAtTest), true));
  sim::PortScript nothing;
  nothing.noModem = true;
  ok &= Write(dir, "no-modem", nothing);
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", argv[1]);
  return ok ? 0 : 1;
}
