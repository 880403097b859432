// The seam's calls at a scan's end on the simulated platform
// (platform/beyond_win32.h): each logged; what the tool told of its ports
// kept, and at the end the side's report of what the platform scripts:
// which port of a USB device is which (platform/device_ports.h), from the
// ports' records, unless a record of the scan went into a document.
#include <cstdio>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/device_ports.h"
#include "platform/sim/world.h"

void NotePortOutcome(const char *deviceName, unsigned long openError,
                     bool answeredAt) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("NotePortOutcome(%s, %lu, %s)", deviceName, openError,
           answeredAt ? "answered" : "silent");
  sim::TheWorld->outcomes.emplace_back(deviceName, answeredAt);
}

void EndScanReport() {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("EndScanReport");
  std::vector<ScannedPort> scanned;
  for (const auto &outcome : sim::TheWorld->outcomes) {
    const sim::Port *port = sim::FindPort(outcome.first);
    if (port != nullptr) {
      scanned.push_back(ScannedPort{&port->facts, outcome.second});
    }
  }
  if (!sim::TheWorld->documented) {
    std::fflush(stdout);
    for (const std::string &line : DevicePortLines(scanned)) {
      std::fprintf(stderr, "smsprobe: %s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  sim::TheWorld->outcomes.clear();
  sim::TheWorld->documented = false;
}
