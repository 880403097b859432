// The reasons' module as the tests drive it (port_report.h). Included by
// tests only.
#pragma once

#include "platform/linux/port_identity.h"
#include "platform/linux/reason_texts.h"

// Forgets everything, the names told once per run included.
void ForgetPortReportForTesting();

// The words NoteRefusedOpen notes for PORT, refused as in use (by
// PortHeldByOther, our lock or TIOCEXCL), from what port_holders.h finds
// (PortHolderReport: reason_texts.h).
PortHolderReport DescribePortHolders(const PortIdentity &port);
