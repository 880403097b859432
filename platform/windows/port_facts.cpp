// TakePortFacts (platform/beyond_win32.h) in the .exe: the port's record
// (platform/port_facts.h), filled from what Windows tells of it in the scan
// under way (scan_report.h): its name and the device it is opened by
// (\\.\COM5), its description and USB identity from the device tree, and
// for a refused open the reason in the system's words, with the holders
// the handle list names. No lasting names: Windows keeps a COM port's name
// itself.
#include "platform/beyond_win32.h"
#include "platform/windows/scan_report.h"

namespace {

// What the last call handed out, kept until the next one.
PortFacts Last;

}  // namespace

const PortFacts &TakePortFacts(const char *deviceName) {
  Last = PortFactsOf(deviceName);
  return Last;
}
