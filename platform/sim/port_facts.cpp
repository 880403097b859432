// TakePortFacts on the simulated platform: the record a test scripted for
// the port (sim::Port::facts); for a name no port answers to, its device
// name as the path opened and nothing else.
#include "platform/beyond_win32.h"
#include "platform/sim/world.h"

const PortFacts &TakePortFacts(const char *deviceName) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("TakePortFacts(%s)", deviceName);
  sim::TheWorld->documented = true;
  // Kept for the caller until the next call, as the seam promises.
  static PortFacts taken;
  const sim::Port *port = sim::FindPort(deviceName);
  if (port != nullptr) {
    taken = port->facts;
  } else {
    taken = PortFacts{};
    taken.devicePath = deviceName;
  }
  return taken;
}
