// What the .exe knows of the scan under way, beyond the tool's own records:
// each port's facts from the device tree, why its open was refused and who
// holds it, the USB modems without a COM port. It is the Windows side of
// the seam's calls at a scan's end (platform/beyond_win32.h):
//  - NotePortOutcome keeps what the tool saw of each port (the error of a
//    refused open, an answer to AT); the first call of a scan reads the
//    device tree and SERIALCOMM (device_nodes.h), once;
//  - TakePortFacts (port_facts.cpp) hands out a port's record, filled here
//    (PortFactsOf), its reason and holders with it; a port's record taken
//    is not told again on standard error, nor, once any record was, which
//    port of a device is which;
//  - EndScanReport writes the rest on standard error (scan_words.h has
//    every word of it, in its order) and forgets the scan.
// The handle list is read only when a port was refused as in use, once per
// scan (handle_holders.h), for every such port at once.
#pragma once

#include "platform/port_facts.h"

// The record of the port opened as deviceName (\\.\COM7) in the scan under
// way, its reason and holders included.
PortFacts PortFactsOf(const char *deviceName);
