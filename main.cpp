// smsprobe: finds the serial ports that have an SMS modem and shows, in one
// table, whether each answers, its SIM card number and its signal. Enter at
// the prompt scans again; any other key ends the program. With --json it
// scans once and prints the ports as one JSON document instead.
#include "console/arguments.h"
#include "console/console_key.h"
#include "console/details_block.h"
#include "console/json_document.h"
#include "console/output_mode.h"
#include "console/run_end.h"
#include "console/table.h"
#include "platform/beyond_win32.h"
#include "ports/port_list.h"
#include "probe/probe.h"
#include "serial/serial_line.h"

// Every port of the list probed: one after another, or with -p, --parallel,
// in parallel, every port at once; the table (or the document) is the same
// either way.
static void ProbeTheList() {
  if (ProbeInParallel != 0) {
    ProbeAllCommInParallel();
  } else {
    ProbeAllComm();
  }
}

int main(int argc, char **argv) {
  // --help, --version and an unknown argument are answered before any port
  // is touched; -p, --parallel picks how each scan probes.
  const int answered = AnswerArguments(argc, argv);
  if (answered != kScanOnward) return answered;
  if (ChosenOutput == OutputMode::kJson) {
    // One scan and its document; no prompt, no key: the run ends with it.
    EnumCommPorts();
    OpenAllComm();
    ProbeTheList();
    TellPortOutcomes();
    const int modems = PrintJsonDocument();
    EndScanReport();
    CloseAllComm();
    FreeCommPorts();
    return EndRun(modems > 0 ? kStatusDone : kStatusNoneAnswered);
  }
  for (;;) {
    PrintTableHeader();
    EnumCommPorts();
    OpenAllComm();
    ProbeTheList();
    TellPortOutcomes();
    PrintTableFooter();
    PrintDetailsBlocks();  // with --details only: after the table, whole
    // What the system knows of the scan beyond the table, on standard error.
    EndScanReport();
    const int key = ReadConsoleKey();
    // Every handle is closed before the list that holds them is released.
    CloseAllComm();
    FreeCommPorts();
    // The key is judged as the byte a console record carries (a CHAR, signed
    // on Windows): only its low eight bits count. For what ReadConsoleKey
    // returns (0..255, or -1 when the read fails) that is key != 13: Enter
    // scans again; any other key, or a failed read, ends the program.
    if (static_cast<signed char>(key) != 13) return EndRun(kStatusDone);
  }
}
