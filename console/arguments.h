// The command line. The tool is run without arguments; two kinds are
// answered, one option changes how a scan runs, and every other argument is
// ignored, as it always has been:
//   --help, -h, /?   a short usage on standard output
//   --version, -V    the version on standard output
//   --parallel, -p   every port of the list is probed at the same time
// Called by main before anything else, so that asking for help never opens
// a port, reads the port list or touches the console.
#pragma once

// Prints the usage or the version when an argument asks for either (the
// first such argument counts) and returns 1: main then returns 0. Returns 0,
// having printed nothing, for any other command line, with ProbeAtOnce set
// when --parallel or -p is among the arguments.
int AnswerArguments(int argc, char **argv);

// 1: every scan probes all ports at once (ProbeAllCommAtOnce); 0, the
// default: one after another (ProbeAllComm). The table is the same bytes.
extern int ProbeAtOnce;
