// The command line. The tool is run without arguments; two kinds are
// answered, one changes the run, and every other argument is ignored, as it
// always has been:
//   --help, -h, /?   a short usage on standard output
//   --version, -V    the version on standard output
//   --json           one scan, told as a JSON document (output_mode.h)
// Called by main before anything else, so that asking for help never opens
// a port, reads the port list or touches the console.
#pragma once

// Prints the usage or the version when an argument asks for either (the
// first such argument counts) and returns 1: main then returns 0. Returns 0,
// having printed nothing, for any other command line, with ChosenOutput set
// to kJson if --json is among its arguments.
int AnswerArguments(int argc, char **argv);
