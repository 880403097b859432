#include "console/arguments.h"

#include <cstdio>
#include <cstring>

// SMSPROBE_VERSION_TEXT: the build's version, written by the build
// (cmake/version.cmake) from the one version the project has.
#include "smsprobe_version.h"

int ProbeAtOnce = 0;

namespace {

// ASCII only, so that it reads the same through every console's code page
// and through the Linux layer's GBK-to-UTF-8 stream.
constexpr char kUsage[] =
    "Usage: smsprobe [-p] [--help | --version]\n"
    "\n"
    "Finds the serial ports that have an SMS modem and shows, in one table\n"
    "(in Chinese), whether each port's modem answers AT, its SIM card's\n"
    "number and its signal. Every port it opens stays held by it until a key\n"
    "is pressed.\n"
    "\n"
    "Keys at the prompt: Enter scans again; any other key ends the program.\n"
    "\n"
    "  -p, --parallel   probe every port at the same time: for pools of\n"
    "                   modems, a scan then takes about as long as its\n"
    "                   slowest port; the table is the same\n"
    "  -h, --help, /?   show this text and end\n"
    "  -V, --version    show the version and end\n"
    "Any other argument is ignored.\n"
    "\n"
    "Linux: SMSPROBE_PORTS=ttyUSB0,ttyUSB2 probes only the ports named, below\n"
    "/dev, in that order.\n"
    "\n"
    "The manual: \"man smsprobe\" (Linux packages), smsprobe.1 and README.md\n"
    "(Linux tarballs), README.txt beside smsprobe.exe (Windows).\n";

bool IsHelp(const char *argument) {
  return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
         strcmp(argument, "/?") == 0;
}

bool IsVersion(const char *argument) {
  return strcmp(argument, "--version") == 0 || strcmp(argument, "-V") == 0;
}

bool IsParallel(const char *argument) {
  return strcmp(argument, "--parallel") == 0 || strcmp(argument, "-p") == 0;
}

}  // namespace

int AnswerArguments(int argc, char **argv) {
  ProbeAtOnce = 0;
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (IsHelp(argv[i])) {
      printf("%s", kUsage);
      return 1;
    }
    if (IsVersion(argv[i])) {
      printf("smsprobe %s\n", SMSPROBE_VERSION_TEXT);
      return 1;
    }
    if (IsParallel(argv[i])) ProbeAtOnce = 1;
  }
  return 0;
}
