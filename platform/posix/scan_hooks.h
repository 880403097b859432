// A scan, as the Linux layer sees the tool's cycle: it starts when the tool
// takes the port list (RegOpenKeyExA, registry.cpp) and ends when the tool,
// its table out, waits for its key (ReadConsoleInputA, console_input.cpp).
// What the layer keeps per scan is begun and ended here, and nowhere else:
//  - at the start, the other processes' descriptors are read afresh, once,
//    at the scan's first open of a port (StartPortHolderScan,
//    port_holders.h), and the USB devices that look like modems but have
//    no serial port are looked for and noted (usb_modems.h, port_report.h);
//  - at the end, the reasons noted during the scan are told on standard
//    error and forgotten (WritePortReport, port_report.h), so that each
//    port is told once per scan. The notes of port discovery, made as
//    the list is taken, belong to the scan that is starting.
#pragma once

void StartScan();
void EndScan();
