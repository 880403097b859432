#include "console/table.h"

#include <cstring>

#include "console/output_mode.h"
#include "console/texts.h"
#include "console/turn_output.h"
#include "platform/printable_byte.h"

namespace {

// The port's cell. A name as long as the cell or longer gets one space after
// it, so that it never runs into the rate or into 不可用: with more than a
// hundred ports, names such as \\.\ttyUSB101 fill the cell.
//
// The name is shown by the rule the cells keep for a device's values
// (PrintableByte): printable ASCII as it is, every other byte as '?'. A name
// comes from the registry, or on Linux from the user's SMSPROBE_PORTS: an
// escape sequence in it must not reach the terminal, and a byte beyond ASCII is
// no GBK text of the tool's own. The record keeps the name itself, which the
// port is opened by.
void PrintPortCell(const char *portName) {
  char shown[sizeof PortRecord::portName];
  size_t length = 0;
  while (length < sizeof shown - 1 && portName[length] != '\0') {
    shown[length] = PrintableByte(portName[length]);
    length++;
  }
  shown[length] = '\0';
  PrintText("%-*s", int(kPortCellBytes), shown);
  if (length >= kPortCellBytes) PrintText(" ");
}

}  // namespace

void PrintTableHeader() {
  PrintText("%s", kTitleLine);
  PrintText("%s", kEqualsRule.bytes);
  PrintText("%-*s", int(kPortCellBytes), kHeaderPort);
  PrintText("%-*s", int(kRateCellBytes), kHeaderRate);
  PrintText("%-*s", int(kAtFlagCellBytes), kHeaderAtFlag);
  PrintText("%-*s", int(kCardCellBytes), kHeaderCardNo);
  PrintText("%-*s\n", int(kSignalCellBytes), kHeaderSignal);
}

void PrintPortRule() {
  if (!OutputIsTable()) return;
  PrintText("%s", kDashRule.bytes);
}

void PrintPortRow(const PortRecord &record) {
  if (!OutputIsTable()) return;
  PrintPortCell(record.portName);
  if (record.unavailable != 0) {
    PrintText("%s\n", kUnavailable);
    return;
  }
  PrintText("%-*d", int(kRateCellBytes), static_cast<int>(record.baudRate));
  PrintText("%-*s", int(kAtFlagCellBytes), record.atFlag);
  PrintText("%-*s", int(kCardCellBytes), record.cardNo);
  PrintText("%-*s\n", int(kSignalCellBytes), record.signal);
}

void PrintTableFooter() {
  PrintText("%s", kEqualsRule.bytes);
  PrintText("\n\n");
  PrintText("%s", kPrompt);
  PrintText("\n\n\n");
}
