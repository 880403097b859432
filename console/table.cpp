#include "console/table.h"

#include <cstring>

#include "console/output_mode.h"
#include "console/texts.h"
#include "console/turn_output.h"
#include "platform/printable_byte.h"

namespace {

constexpr size_t kPortCellBytes = 13;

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
  PrintText("%s", kEqualsRule);
  PrintText("%-*s", int(kPortCellBytes), kHeaderPort);
  PrintText("%-12s", kHeaderRate);
  PrintText("%-10s", kHeaderAtFlag);
  PrintText("%-26s", kHeaderCardNo);
  PrintText("%-10s\n", kHeaderSignal);
}

void PrintPortRule() {
  if (!TableShown()) return;
  PrintText("%s", kDashRule);
}

void PrintPortRow(const PortRecord &record) {
  if (!TableShown()) return;
  PrintPortCell(record.portName);
  if (record.unavailable != 0) {
    PrintText("%s\n", kUnavailable);
    return;
  }
  PrintText("%-12d", static_cast<int>(record.baudRate));
  PrintText("%-10s", record.atFlag);
  PrintText("%-26s", record.cardNo);
  PrintText("%-10s\n", record.signal);
}

void PrintTableFooter() {
  PrintText("%s", kEqualsRule);
  PrintText("\n\n");
  PrintText("%s", kPrompt);
  PrintText("\n\n\n");
}
