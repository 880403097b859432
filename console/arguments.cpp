#include "console/arguments.h"

#include <cstdio>
#include <cstring>

#include "console/output_mode.h"
#include "console/run_end.h"

// SMSPROBE_VERSION_TEXT: the build's version, written by the build
// (cmake/version.cmake) from the one version the project has.
#include "smsprobe_version.h"

int ProbeInParallel = 0;
int DetailsAsked = 0;

namespace {

// ASCII only, so that it reads the same through every console's code page
// and through the Linux layer's GBK-to-UTF-8 stream. A format: the exit
// statuses it names are printed from platform/exit_status.h (PrintUsage).
constexpr char kUsage[] =
    "Usage: smsprobe [-p] [-d] [--json] [--help | --version]\n"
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
    "  -d, --details    also ask every modem that answers for its maker,\n"
    "                   model, firmware and IMEI, its SIM's IMSI and state,\n"
    "                   its network and a card number AT+CCID did not give\n"
    "                   (read-only queries, no PIN sent): shown after the\n"
    "                   table, or in each --json record; the table is as ever\n"
    "  --json           scan once and print every port as a JSON record\n"
    "                   instead of the table; no key is read; exit status\n"
    "                   %d when a port's modem answered AT, %d when none did\n"
    "  -h, --help, /?   show this text and end\n"
    "  -V, --version    show the version and end\n"
    "Any other argument is an error (status %d).\n"
    "\n"
    "Linux: SMSPROBE_PORTS=ttyUSB0,ttyUSB2 probes only the ports named, below\n"
    "/dev, in that order.\n"
    "\n"
    "The manual: \"man smsprobe\" (Linux packages), smsprobe.1 and README.md\n"
    "(Linux tarballs), README.txt beside smsprobe.exe (Windows).\n";

// What an option does. An option that changes how the tool scans gets a
// kind of its own here and its flag set where the table is read; the scan
// goes on after it.
enum class OptionKind {
  kShowUsage,
  kShowVersion,
  kProbeInParallel,
  kDetails,
  kJson
};

struct KnownOption {
  const char *name;
  OptionKind kind;
};

// Every option the tool knows, each spelling on a line of its own.
constexpr KnownOption kOptions[] = {
    {"--help", OptionKind::kShowUsage},
    {"-h", OptionKind::kShowUsage},
    {"/?", OptionKind::kShowUsage},
    {"--version", OptionKind::kShowVersion},
    {"-V", OptionKind::kShowVersion},
    {"--parallel", OptionKind::kProbeInParallel},
    {"-p", OptionKind::kProbeInParallel},
    {"--json", OptionKind::kJson},
    {"--details", OptionKind::kDetails},
    {"-d", OptionKind::kDetails},
};

const KnownOption *FindOption(const char *argument) {
  for (const KnownOption &option : kOptions) {
    if (strcmp(argument, option.name) == 0) return &option;
  }
  return nullptr;
}

void PrintUsage(FILE *stream) {
  fprintf(stream, kUsage, kStatusDone, kStatusNoneAnswered,
          kStatusUnknownArgument);
}

// An argument as the error line shows it: its bytes outside printable
// ASCII as '?', so that it cannot reach the terminal as a control sequence.
void PrintArgument(const char *argument) {
  for (const char *c = argument; *c != '\0'; c++) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    fputc(byte < 0x20 || byte > 0x7E ? '?' : byte, stderr);
  }
}

}  // namespace

OutputMode ChosenOutput = OutputMode::kTable;

int AnswerArguments(int argc, char **argv) {
  ProbeInParallel = 0;
  DetailsAsked = 0;
  ChosenOutput = OutputMode::kTable;
  // Every argument is read before any is acted on, so that one the tool
  // does not know is an error wherever it stands, even after --help.
  const KnownOption *answer = nullptr;  // the first --help or --version
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    const KnownOption *option = FindOption(argv[i]);
    if (option == nullptr) {
      fputs("smsprobe: unknown argument '", stderr);
      PrintArgument(argv[i]);
      fputs("'\n", stderr);
      PrintUsage(stderr);
      return kStatusUnknownArgument;
    }
    switch (option->kind) {
      case OptionKind::kShowUsage:
      case OptionKind::kShowVersion:
        if (answer == nullptr) answer = option;
        break;
      case OptionKind::kProbeInParallel:
        ProbeInParallel = 1;
        break;
      case OptionKind::kDetails:
        DetailsAsked = 1;
        break;
      case OptionKind::kJson:
        ChosenOutput = OutputMode::kJson;
        break;
    }
  }
  if (answer == nullptr) return kScanOnward;
  if (answer->kind == OptionKind::kShowUsage) {
    PrintUsage(stdout);
  } else {
    printf("smsprobe %s\n", SMSPROBE_VERSION_TEXT);
  }
  // The text is the run's output: one that did not get there (a full disk,
  // a closed standard output) ends with status 3, as a table would.
  return EndRun(kStatusDone);
}
