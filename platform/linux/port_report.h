// The report on standard error after the table: why a port has no row, or
// a row that says 不可用, in words a Linux user can act on, and the lasting
// names of the ports whose modem answered. The table cannot say it: its
// bytes are the same on every platform, and Windows users get no more than
// "filure" either. So the Linux layer notes the facts as they arise and
// tells them once the table is out. This module owns every word of it, in
// three files, one job each: reason_texts.cpp holds all the texts, in the
// order they print, and reads nothing; port_report.cpp keeps the notes
// (report_notes.h), their lock and the de-duplication of advice; and
// port_note.cpp hands a port's note to its JSON record. The modules that
// find the facts (port_discovery.cpp, serial_port.cpp, port_holders.cpp,
// node_access.cpp, lasting_names.cpp) return data and write nothing. The
// report, in the order it prints:
//  - port discovery (port_discovery.cpp) notes a name of SMSPROBE_PORTS that
//    it could not list (a name too long for the record, a link that leads
//    out of /dev), a long one cut to its start and its length; each name is
//    told once per run, not at every rescan;
//  - the open of a port (serial_port.cpp) notes a node that is not there (a
//    mistyped name of SMSPROBE_PORTS, a device gone), a name that is not
//    below /dev, a terminal of the system's own (the console, the
//    controlling terminal, a virtual console, the pty multiplexer), a
//    refusal for lack of permission with what would let the user in (the
//    device's group where joining it helps, else root or a udev rule), a
//    port listed twice, and a port that another program holds, with that
//    program where /proc shows it (port_holders.h), or the programs known
//    to take modem ports, each with what to do (kKnownPrograms);
//  - the open of a port notes one refused for want of a descriptor: the
//    process's limit of open descriptors, which it names, or the system's,
//    was reached, and how to raise the limit (ulimit -n, LimitNOFILE= for a
//    service); its row says 不可用;
//  - port discovery notes a scan of the machine's ports that found none,
//    with the usual causes, or an SMSPROBE_PORTS that names no port;
//  - the reads of a port (serial_port.cpp) note one whose modem answered
//    the AT test (platform/at_test.h, as its row shows it); the report
//    names its lasting names from its record (port_identity.h), udev's
//    links to it in /dev/serial/by-id and /dev/serial/by-path, where there
//    are any;
//  - port discovery notes the records of the ports it lists; the report
//    tells, for each USB device with two or more of them, which port of it
//    is which and which answered AT (platform/device_ports.h), unless a
//    record went into a JSON document (TakePortNote);
//  - the start of a scan (scan_hooks.cpp) notes the USB devices that look
//    like modems and have no serial port (usb_modems.h), each with why and
//    what to do, once per scan, whether or not other ports were found.
// Each port is told once per scan however often it was refused.
//
// Standard error is written by the layer in two places only, both through
// WritePortReport: at the end of each scan, when the tool waits for its
// key (EndScan, scan_hooks.h, from ReadConsoleInputA, whose declaration in
// platform/platform.h says so), and, the one exception, by the exit
// routine (program_life.h), which tells what no key read has told (a run
// without a terminal prints its prompt but reads no key: the read fails at
// once). With --json the ports' notes go into the document instead
// (TakePortNote, below). The tool's own code writes standard error once
// more, for a failed write on standard output (EndRun, console/run_end.h).
#pragma once

#include <string>
#include <vector>

#include "platform/beyond_win32.h"
#include "platform/linux/kernel_terminal.h"
#include "platform/linux/port_identity.h"
#include "platform/linux/usb_modems.h"

// Why a name of SMSPROBE_PORTS is not listed.
enum class UnlistedWhy {
  kNotBelowDev,      // a path out of /dev ("/tmp/x", "../x")
  kTooLongMissing,   // too long for the record, and no such device
  kTooLongNotALink,  // too long, and not a link to a shorter name
  kLinkToNothing,    // too long, and a link that leads nowhere
  kLinkLeavesDev,    // too long, and a link that leads out of /dev
  kTooLongLinked,    // too long, and so is the name it links to (LINKED)
};

// From port discovery: NAME, as given in SMSPROBE_PORTS, is not listed, for
// WHY; LINKED is the name below /dev it links to, for kTooLongLinked.
void NoteUnlistedPort(const std::string &name, UnlistedWhy why,
                      const std::string &linked = "");

// From port discovery: the machine's list of ports, looked for in DIR, is
// empty. Told with the next report, once per scan.
void NoteEmptyPortList(const std::string &dir);

// From port discovery: SMSPROBE_PORTS is set but names no port (it is
// empty, or blanks and commas only). Told with the next report, once per
// scan.
void NoteNoPortNamed();

// From the open of PORT, which failed with errno ERR: notes ERR, under the
// path opened (ENOENT, ENOTDIR, ENODEV: no such device; EACCES, EPERM:
// permission; EMFILE, ENFILE: no descriptor left; EBUSY, EWOULDBLOCK:
// another holder; any other in the system's words, strerror's). Returns
// ERR, so that the call can wrap the value it passes on.
int NoteRefusedOpen(const PortIdentity &port, int err);

// From the open of PORT, which it does not open, or closes again at once:
// its node is no terminal (/dev/null, a watchdog: kernel_terminal.h), or
// the device opened is not the one checked before the open.
enum class NotProbedWhy { kNotATerminal, kChangedAtOpen };
void NoteNotProbed(const PortIdentity &port, NotProbedWhy why);

// From the open of PORT, which it does not open: its node is a terminal of
// the system itself, WHICH (kernel_terminal.h), no serial port.
void NoteSystemTerminal(const PortIdentity &port, SystemTerminal which);

// From the dialogue with PORT, opened and set up: it went away (a read or a
// write failed with ERR, which says how: EIO when the device is gone), or it
// answered and then stopped answering (a read after bytes brought none).
// Told once per scan, as the port's row cannot say it.
enum class LostWhy { kWentAway, kStoppedAnswering };
void NotePortLost(const PortIdentity &port, LostWhy why, int err);

// From the open of PORT: its name, as the tool asked for it, is no name
// below /dev ("/tmp/x", "../x"), so no port of this machine; its record
// says what it is (port_identity.h: OutOfDev).
void NoteNameOutsideDev(const PortIdentity &port);

// From the open of PORT: it is open. The answers are told in the order of
// the ports' first opens in the scan (the list's), also when every port is
// probed in parallel and they come in any order.
void NotePortOpened(const PortIdentity &port);
// From the reads of a port: PORT answered the AT test. Told once per scan,
// by the name the tool opened it by, with its lasting names; not at all
// where it has none.
void NotePortAnswers(const PortIdentity &port);

// From port discovery: the records of the ports it has just listed, for
// the lines that say which port of a USB device is which.
void NoteListedPorts(const std::vector<PortIdentity> &ports);

// From the start of a scan: the USB modems without a serial port that
// FindPortlessModems found, told with the scan's report (this scan's alone:
// a later note replaces an earlier one).
void NotePortlessModems(const std::vector<PortlessModem> &modems);

// Flushes standard output, so that the table comes first on a terminal,
// then writes to standard error what was noted since the last report.
void WritePortReport();

// The lines the next report would write, taken (the notes are cleared).
std::string TakePortReport();

// What was noted in this scan of PORT, taken for its JSON record
// (port_facts.cpp): no report tells it again. The advice that only its
// refusal needed goes with it.
struct PortNote {
  PortReason reason;  // kNone: nothing noted
  std::string text;   // "no such device", "in use by minicom (pid 812)"
};
PortNote TakePortNote(const PortIdentity &port);
