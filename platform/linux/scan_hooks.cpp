// What a scan begins and ends on Linux (platform/posix/scan_hooks.h says
// when each is called), and nowhere else:
//  - at the start, the other processes' descriptors are read afresh, once,
//    at the scan's first open of a port (StartPortHolderScan,
//    port_holders.h), and the USB devices that look like modems but have
//    no serial port are looked for and noted (usb_modems.h, port_report.h);
//  - at the end, the reasons noted during the scan are told on standard
//    error and forgotten (WritePortReport, port_report.h), so that each
//    port is told once per scan. The notes of port discovery, made as
//    the list is taken, belong to the scan that is starting.
// The seam's two calls at a scan's end (platform/beyond_win32.h) do nothing
// here: the layer has seen each port's open and answer in its own calls,
// and tells its report where the tool waits for its key.
#include "platform/posix/scan_hooks.h"

#include "platform/beyond_win32.h"
#include "platform/linux/port_holders.h"
#include "platform/linux/port_report.h"
#include "platform/linux/usb_modems.h"

void StartScan() {
  StartPortHolderScan();
  NotePortlessModems(FindPortlessModems());
}

void EndScan() { WritePortReport(); }

void NotePortOutcome(const char *, unsigned long, bool) {}

void EndScanReport() {}
