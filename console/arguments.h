// The command line. The tool is run without arguments; it knows a few
// options (kOptions in arguments.cpp, one table), and anything else is an
// error:
//   --help, -h, /?   a short usage on standard output, status 0 (3 if it
//                    could not be written: platform/exit_status.h)
//   --version, -V    the version on standard output, status 0 (or 3)
//   --parallel, -p   every port of the list is probed in parallel, at the
//                    same time (ProbeInParallel); the scan goes on
//   --details, -d    each answering modem is also asked of itself, its SIM
//                    and its network (DetailsAsked, probe/details.h); the
//                    scan goes on
//   --json           one scan, told as a JSON document (output_mode.h)
//   anything else    one line naming it and the usage on standard error,
//                    status 2
// Called by main before anything else, so that neither an answer nor an
// error ever opens a port, reads the port list or touches the console.
#pragma once

// What main does after AnswerArguments: scan, or end with the status it
// returned.
constexpr int kScanOnward = -1;

// Reads every argument before it acts. One that the tool does not know,
// wherever it stands, is told as an error (the first such), and
// kStatusUnknownArgument is returned; else the first that asks for the
// usage or the version is answered, through EndRun, and its status
// (kStatusDone, or kStatusWriteError when standard output did not take the
// text) is returned, for main to end with. A command line with neither
// returns kScanOnward, having printed nothing, with ProbeInParallel set
// when --parallel or -p is among its arguments, DetailsAsked when
// --details or -d is, and ChosenOutput set to kJson if --json is.
int AnswerArguments(int argc, char **argv);

// 1: every scan probes all ports in parallel (ProbeAllCommInParallel); 0, the
// default: one after another (ProbeAllComm). The table is the same bytes.
extern int ProbeInParallel;

// 1: after its row, every port whose modem answered AT is asked for its
// details (AskPortDetails, probe/details.h), which a block after each table
// (console/details_block.h) or its JSON record (console/json_details.h)
// shows; 0, the default: nothing more is asked. The table is the same bytes.
extern int DetailsAsked;
