// The result table: everything the user sees, printed with printf to
// standard output in GBK bytes. Cells are left-aligned and padded with spaces
// to a width in bytes; a text as wide as its cell or wider is printed whole.
//   PrintTableHeader  title, equals rule, column headers (start of a cycle)
//   PrintPortRule     dash rule that opens one port's turn
//   PrintPortRow      that port's row, closing its turn
//   PrintTableFooter  equals rule, empty lines, prompt (before the key read)
// With --json (output_mode.h) the probe's turns print no rule and no row;
// main prints neither header nor footer then.
#pragma once

#include "ports/port_list.h"

void PrintTableHeader();
void PrintPortRule();
void PrintPortRow(const PortRecord &record);
void PrintTableFooter();
