#include "platform/posix/scan_hooks.h"

#include "platform/linux/port_holders.h"
#include "platform/linux/port_report.h"
#include "platform/linux/usb_modems.h"

void StartScan() {
  StartPortHolderScan();
  NotePortlessModems(FindPortlessModems());
}

void EndScan() { WritePortReport(); }
