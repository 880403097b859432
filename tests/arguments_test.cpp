// The command line: --help and --version are answered, and any argument the
// tool does not know is refused, without a single call to the platform (no
// registry, no port, no console); without arguments the tool scans as it
// always has, and with -p or --parallel it probes its ports in parallel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "platform/exit_status.h"
#include "tests/device_name.h"
#include "tests/expected_table.h"

namespace {

enum class Answer {
  kUsage,
  kVersion,
  kError,
  kScan,
  kScanInParallel,
  kScanWithDetails,
  kScanInParallelWithDetails,
};

bool Scans(Answer answer) {
  return answer == Answer::kScan || answer == Answer::kScanInParallel ||
         answer == Answer::kScanWithDetails ||
         answer == Answer::kScanInParallelWithDetails;
}

struct ArgumentCase {
  std::vector<std::string> arguments;
  Answer answer;
  // For kError: the argument the error line names, as it shows it.
  std::string named;
};

const ArgumentCase kCases[] = {
    {{"--help"}, Answer::kUsage, ""},
    {{"-h"}, Answer::kUsage, ""},
    {{"/?"}, Answer::kUsage, ""},
    {{"--version"}, Answer::kVersion, ""},
    {{"-V"}, Answer::kVersion, ""},
    // Every argument is read before any is answered: one the tool does not
    // know is an error wherever it stands (the first such is named);
    // without one, the first that asks for the usage or the version decides.
    {{"--version", "--help"}, Answer::kVersion, ""},
    {{"-h", "-V"}, Answer::kUsage, ""},
    {{"-h", "--jsno"}, Answer::kError, "--jsno"},
    {{"--help", "--jsno"}, Answer::kError, "--jsno"},
    {{"--jsno", "--help"}, Answer::kError, "--jsno"},
    {{"--json", "--help"}, Answer::kUsage, ""},
    {{"--json", "-V"}, Answer::kVersion, ""},
    {{"--json", "--jsno"}, Answer::kError, "--jsno"},
    {{"--once", "--help"}, Answer::kError, "--once"},
    {{"--version", "COM3"}, Answer::kError, "COM3"},
    {{"COM3", "--version"}, Answer::kError, "COM3"},
    {{"-V", "-p", "--json", "/h"}, Answer::kError, "/h"},
    {{"/?", "COM3", "--help", "--once"}, Answer::kError, "COM3"},
    // Near misses and everything else: an error that names the argument.
    {{"--jsno"}, Answer::kError, "--jsno"},
    {{"--helpme"}, Answer::kError, "--helpme"},
    {{"-help"}, Answer::kError, "-help"},
    {{"-H"}, Answer::kError, "-H"},
    {{"-v"}, Answer::kError, "-v"},
    {{"help"}, Answer::kError, "help"},
    {{"/h"}, Answer::kError, "/h"},
    {{"--"}, Answer::kError, "--"},
    {{""}, Answer::kError, ""},
    {{"--version=1"}, Answer::kError, "--version=1"},
    {{"--JSON"}, Answer::kError, "--JSON"},
    {{"-json"}, Answer::kError, "-json"},
    {{"--json=1"}, Answer::kError, "--json=1"},
    // A control sequence in an argument does not reach the terminal.
    {{"\x1b[2J\xe4\xb8\xad"}, Answer::kError, "?[2J???"},
    {{}, Answer::kScan, ""},
    // Every port in parallel, wherever the option stands; the next run without
    // it probes one after another again.
    {{"-p"}, Answer::kScanInParallel, ""},
    {{}, Answer::kScan, ""},
    {{"--parallel", "-p"}, Answer::kScanInParallel, ""},
    {{"-p", "--help"}, Answer::kUsage, ""},
    {{"--version", "--parallel"}, Answer::kVersion, ""},
    {{"--parallel", "COM3"}, Answer::kError, "COM3"},
    {{"-P"}, Answer::kError, "-P"},
    {{"--parallel=1"}, Answer::kError, "--parallel=1"},
    // Each modem's details too, wherever the option stands, with or
    // without -p; the next run without it asks nothing more.
    {{"-d"}, Answer::kScanWithDetails, ""},
    {{}, Answer::kScan, ""},
    {{"--details"}, Answer::kScanWithDetails, ""},
    {{"-d", "-p"}, Answer::kScanInParallelWithDetails, ""},
    {{"--parallel", "--details", "-d"}, Answer::kScanInParallelWithDetails, ""},
    {{"-d", "--help"}, Answer::kUsage, ""},
    {{"--details", "-V"}, Answer::kVersion, ""},
    {{"--details", "COM3"}, Answer::kError, "COM3"},
    {{"-D"}, Answer::kError, "-D"},
    {{"--detail"}, Answer::kError, "--detail"},
    {{"--details=1"}, Answer::kError, "--details=1"},
};

std::string Describe(const std::vector<std::string> &arguments) {
  std::string text = "smsprobe";
  for (const std::string &argument : arguments) text += " [" + argument + "]";
  return text;
}

bool PrintableAsciiLines(const std::string &text) {
  for (const char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
  }
  return !text.empty() && text.back() == '\n';
}

// "smsprobe X.Y.Z\n", or "smsprobe X.Y.Z-N-gHASH\n" between releases.
bool IsVersionLine(const std::string &text) {
  const std::string prefix = "smsprobe ";
  if (text.rfind(prefix, 0) != 0 || text.back() != '\n') return false;
  const std::string version =
      text.substr(prefix.size(), text.size() - prefix.size() - 1);
  int dots = 0, dashes = 0;
  bool digitBefore = false;
  for (size_t i = 0; i < version.size(); i++) {
    const char c = version[i];
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && dashes == 0 && digitBefore) {
      dots++;
      digitBefore = false;
    } else if (c == '-' && dots == 2 && digitBefore && dashes < 2) {
      dashes++;
      digitBefore = false;
      if (dashes == 2) {
        const std::string hash = version.substr(i + 1);
        return hash.size() > 1 && hash[0] == 'g' &&
               hash.find_first_not_of("0123456789abcdef", 1) ==
                   std::string::npos;
      }
    } else {
      return false;
    }
  }
  return dots == 2 && dashes == 0 && digitBefore;
}

// The usage, from AT on in TEXT.
bool HasUsage(const std::string &text, size_t at) {
  const std::string first =
      "Usage: smsprobe [-p] [-d] [--json] [--help | --version]\n";
  if (text.compare(at, first.size(), first) != 0) return false;
  const std::string unknownStatus =
      "status " + std::to_string(kStatusUnknownArgument);
  for (const std::string &topic :
       {std::string("Enter"), std::string("SMSPROBE_PORTS"),
        std::string("man smsprobe"), std::string("README.txt"),
        std::string("--version"), std::string("/?"), unknownStatus,
        std::string("--json"), std::string("--parallel"),
        std::string("--details")}) {
    if (text.find(topic, at) == std::string::npos) return false;
  }
  return true;
}

TEST(ArgumentsTest, AnsweredOrRefusedBeforeThePlatformIsTouched) {
  for (const ArgumentCase &c : kCases) {
    const std::string name = Describe(c.arguments);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    sim::AddPort("COM1", "standard");
    sim::QueueKey(27, VK_ESCAPE);
    const sim::ToolRun run = sim::RunToolForStatus(c.arguments);
    if (Scans(c.answer)) {
      EXPECT_EQ(run.status, kStatusDone) << name;
      EXPECT_EQ(run.out.rfind(expected::kHeaderBlock, 0), 0u) << name;
      EXPECT_EQ(run.err, "") << name;
      EXPECT_EQ(sim::KeysLeft(), 0u) << name;
      EXPECT_EQ(sim::FindPort(Device("COM1"))->opens, 1) << name;
      // At once: one thread for the one port.
      const bool inParallel = c.answer == Answer::kScanInParallel ||
                              c.answer == Answer::kScanInParallelWithDetails;
      EXPECT_EQ(sim::CallsOf("CreateThread").size(), inParallel ? 1u : 0u)
          << name;
      // With --details the modem is asked who it is after its row.
      const bool details = c.answer == Answer::kScanWithDetails ||
                           c.answer == Answer::kScanInParallelWithDetails;
      EXPECT_EQ(sim::CallsOf("WriteFile(AT+CGMI\\r").size(), details ? 1u : 0u)
          << name;
      continue;
    }
    EXPECT_EQ(sim::Calls(), std::vector<std::string>{}) << name;
    EXPECT_EQ(sim::KeysLeft(), 1u) << name;
    EXPECT_EQ(sim::FindPort(Device("COM1"))->opens, 0) << name;
    switch (c.answer) {
      case Answer::kVersion:
        EXPECT_EQ(run.status, kStatusDone) << name;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_TRUE(IsVersionLine(run.out)) << name << ": " << run.out;
        break;
      case Answer::kUsage:
        EXPECT_EQ(run.status, kStatusDone) << name;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_TRUE(PrintableAsciiLines(run.out)) << name << ": " << run.out;
        EXPECT_TRUE(HasUsage(run.out, 0)) << name << ": " << run.out;
        break;
      case Answer::kError: {
        EXPECT_EQ(run.status, kStatusUnknownArgument) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_TRUE(PrintableAsciiLines(run.err)) << name << ": " << run.err;
        const std::string line =
            "smsprobe: unknown argument '" + c.named + "'\n";
        EXPECT_EQ(run.err.rfind(line, 0), 0u) << name << ": " << run.err;
        EXPECT_TRUE(HasUsage(run.err, line.size())) << name << ": " << run.err;
        break;
      }
      case Answer::kScan:
      case Answer::kScanInParallel:
      case Answer::kScanWithDetails:
      case Answer::kScanInParallelWithDetails:
        break;
    }
  }
}

// The usage and the version are the run's output: standard output that
// refuses them (/dev/full) ends the run as a refused table does, with the
// write error on standard error and its status, still without a platform
// call. An argument's error, told on standard error, keeps its own status.
TEST(ArgumentsTest, AnswerThatCannotBeWrittenEndsWithTheWriteError) {
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"--help"}, kStatusWriteError},
      {{"-h"}, kStatusWriteError},
      {{"/?"}, kStatusWriteError},
      {{"--version"}, kStatusWriteError},
      {{"-V"}, kStatusWriteError},
      {{"--json", "-p", "--help"}, kStatusWriteError},
      {{"--help", "--jsno"}, kStatusUnknownArgument},
      {{"--jsno"}, kStatusUnknownArgument},
  };
  for (const auto &c : cases) {
    const std::string name = Describe(c.arguments);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    sim::AddPort("COM1", "standard");
    sim::OutputToFullDevice();
    const sim::ToolRun run = sim::RunToolForStatus(c.arguments);
    EXPECT_EQ(run.status, c.status) << name;
    EXPECT_EQ(run.out, "") << name;
    if (c.status == kStatusWriteError) {
      EXPECT_EQ(run.err, "smsprobe: write error: No space left on device\n")
          << name;
    } else {
      EXPECT_EQ(run.err.rfind("smsprobe: unknown argument '--jsno'\n", 0), 0u)
          << name << ": " << run.err;
    }
    EXPECT_EQ(sim::Calls(), std::vector<std::string>{}) << name;
    EXPECT_EQ(sim::FindPort(Device("COM1"))->opens, 0) << name;
  }
}

}  // namespace
