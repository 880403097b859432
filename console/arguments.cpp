#include "console/arguments.h"

#include "console/output_mode.h"

#include <cstdio>
#include <cstring>

// SMSPROBE_VERSION_TEXT: the build's version, written by the build
// (cmake/version.cmake) from the one version the project has.
#include "smsprobe_version.h"

namespace {

// ASCII only, so that it reads the same through every console's code page
// and through the Linux layer's GBK-to-UTF-8 stream.
constexpr char kUsage[] =
    "Usage: smsprobe [--json] [--help | --version]\n"
    "\n"
    "Finds the serial ports that have an SMS modem and shows, in one table\n"
    "(in Chinese), whether each port's modem answers AT, its SIM card's\n"
    "number and its signal. Every port it opens stays held by it until a key\n"
    "is pressed.\n"
    "\n"
    "Keys at the prompt: Enter scans again; any other key ends the program.\n"
    "\n"
    "  --json           scan once and print every port as a JSON record\n"
    "                   instead of the table; no key is read; exit status\n"
    "                   0 when a port's modem answered AT, 1 when none did\n"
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

}  // namespace

OutputMode ChosenOutput = OutputMode::kTable;

int AnswerArguments(int argc, char **argv) {
  ChosenOutput = OutputMode::kTable;
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (IsHelp(argv[i])) {
      printf("%s", kUsage);
      return 1;
    }
    if (IsVersion(argv[i])) {
      printf("smsprobe %s\n", SMSPROBE_VERSION_TEXT);
      return 1;
    }
  }
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (strcmp(argv[i], "--json") == 0) ChosenOutput = OutputMode::kJson;
  }
  return 0;
}
