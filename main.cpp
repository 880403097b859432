// smsprobe: finds the serial ports that have an SMS modem and shows, in one
// table, whether each answers, its SIM card number and its signal. Enter at
// the prompt scans again; any other key ends the program.
#include "console/arguments.h"
#include "console/console_key.h"
#include "console/table.h"
#include "ports/port_list.h"
#include "probe/probe.h"
#include "serial/serial_line.h"

int main(int argc, char **argv) {
  // --help, --version and an unknown argument are answered before any port
  // is touched; -p, --parallel picks how each scan probes.
  const int answered = AnswerArguments(argc, argv);
  if (answered != kScanOnward) return answered;
  for (;;) {
    PrintTableHeader();
    EnumCommPorts();
    OpenAllComm();
    // -p, --parallel: every port at once; the table is the same bytes.
    if (ProbeAtOnce != 0) {
      ProbeAllCommAtOnce();
    } else {
      ProbeAllComm();
    }
    PrintTableFooter();
    const int key = ReadConsoleKey();
    // Every handle is closed before the list that holds them is released.
    CloseAllComm();
    FreeCommPorts();
    // The key is judged as the byte a console record carries (a CHAR, signed
    // on Windows): only its low eight bits count. For what ReadConsoleKey
    // returns (0..255, or -1 when the read fails) that is key != 13: Enter
    // scans again; any other key, or a failed read, ends the program.
    if (static_cast<signed char>(key) != 13) return 0;
  }
}
