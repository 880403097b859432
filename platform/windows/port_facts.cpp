// TakePortFacts (platform/beyond_win32.h) in the .exe: Windows tells the
// tool nothing of a port beyond whether its open and its settings worked,
// which the tool's own record holds. The device is the name the port was
// opened by (\\.\COM5); no reason of the system's, no holders (Windows
// shows no other process's handles to a program like this one), no
// lasting names, no USB identity.
#include "platform/beyond_win32.h"

PortFacts TakePortFacts(const char *deviceName) {
  PortFacts facts{};
  facts.device = deviceName;
  facts.reason = PortReason::kNone;
  return facts;
}
