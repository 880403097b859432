#include "console/table.h"

#include <cstdio>

#include "console/texts.h"

void PrintTableHeader() {
  printf("%s", kTitleLine);
  printf("%s", kEqualsRule);
  printf("%-13s", kHeaderPort);
  printf("%-12s", kHeaderRate);
  printf("%-10s", kHeaderAtFlag);
  printf("%-26s", kHeaderCardNo);
  printf("%-10s\n", kHeaderSignal);
}

void PrintPortRule() { printf("%s", kDashRule); }

void PrintPortRow(const PortRecord &record) {
  printf("%-13s", record.portName);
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
