#include "platform/linux/scan_hooks.h"

#include "platform/linux/port_holders.h"
#include "platform/linux/port_report.h"

void StartScan() { StartPortHolderScan(); }

void EndScan() { WritePortReport(); }
