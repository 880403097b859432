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

#include <cstddef>

#include "ports/port_list.h"

// The cells' widths in bytes, left to right.
constexpr size_t kPortCellBytes = 13;
constexpr size_t kRateCellBytes = 12;
constexpr size_t kAtFlagCellBytes = 10;
constexpr size_t kCardCellBytes = 26;
constexpr size_t kSignalCellBytes = 10;

// The most bytes %d prints of an int: "-2147483648".
constexpr size_t kLongestNumberBytes = 11;
static_assert(sizeof(int) == 4, "an int of 32 bits");

// A cell's bytes for a text of at most TEXT bytes: the cell, or the text
// where it is wider (a text is never cut).
constexpr size_t CellBytes(size_t cell, size_t text) {
  return text > cell ? text : cell;
}
// The widest row a record gives, its line feed included: a name that fills
// its cell and its space, a rate of the widest number, and each field of
// the record as long as it can be.
constexpr size_t kLongestRowBytes =
    CellBytes(kPortCellBytes, sizeof PortRecord::portName - 1 + 1) +
    CellBytes(kRateCellBytes, kLongestNumberBytes) +
    CellBytes(kAtFlagCellBytes, sizeof PortRecord::atFlag - 1) +
    CellBytes(kCardCellBytes, sizeof PortRecord::cardNo - 1) +
    CellBytes(kSignalCellBytes, sizeof PortRecord::signal - 1) + 1;

void PrintTableHeader();
void PrintPortRule();
void PrintPortRow(const PortRecord &record);
void PrintTableFooter();
