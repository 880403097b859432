#include "console/table.h"

#include <cstdio>
#include <cstring>

#include "console/output_mode.h"
#include "console/texts.h"

namespace {

constexpr size_t kPortCellBytes = 13;

// The port's cell. A name as long as the cell or longer gets one space after
// it, so that it never runs into the rate or into 不可用: with more than a
// hundred ports, names such as \\.\ttyUSB101 fill the cell.
void PrintPortCell(const char *portName) {
  printf("%-*s", int(kPortCellBytes), portName);
  if (strlen(portName) >= kPortCellBytes) printf(" ");
}

}  // namespace

void PrintTableHeader() {
  printf("%s", kTitleLine);
  printf("%s", kEqualsRule);
  printf("%-*s", int(kPortCellBytes), kHeaderPort);
  printf("%-12s", kHeaderRate);
  printf("%-10s", kHeaderAtFlag);
  printf("%-26s", kHeaderCardNo);
  printf("%-10s\n", kHeaderSignal);
}

void PrintPortRule() {
  if (!TableShown()) return;
  printf("%s", kDashRule);
}

void PrintPortRow(const PortRecord &record) {
  if (!TableShown()) return;
  PrintPortCell(record.portName);
  if (record.unavailable != 0) {
    printf("%s\n", kUnavailable);
    return;
  }
  printf("%-12d", static_cast<int>(record.baudRate));
  printf("%-10s", record.atFlag);
  printf("%-26s", record.cardNo);
  printf("%-10s\n", record.signal);
}

void PrintTableFooter() {
  printf("%s", kEqualsRule);
  printf("\n\n");
  printf("%s", kPrompt);
  printf("\n\n\n");
}
