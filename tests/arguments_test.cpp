// The command line: --help and --version are answered without a single call
// to the platform (no registry, no port, no console); -p and --parallel make
// the scan probe its ports at once; every other argument is ignored and the
// tool scans as it always has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "tests/expected_table.h"

namespace {

enum class Answer { kUsage, kVersion, kScan, kScanAtOnce };

struct ArgumentCase {
  std::vector<std::string> arguments;
  Answer answer;
};

const ArgumentCase kCases[] = {
    {{"--help"}, Answer::kUsage},
    {{"-h"}, Answer::kUsage},
    {{"/?"}, Answer::kUsage},
    {{"--version"}, Answer::kVersion},
    {{"-V"}, Answer::kVersion},
    // The first argument that asks for something counts, wherever it is.
    {{"--ignored", "COM3", "--help"}, Answer::kUsage},
    {{"--version", "--help"}, Answer::kVersion},
    {{"-h", "-V"}, Answer::kUsage},
    {{"-p", "--help"}, Answer::kUsage},
    {{"--version", "--parallel"}, Answer::kVersion},
    // Every port at once, wherever the option stands; the next run without
    // it probes one after another again.
    {{"-p"}, Answer::kScanAtOnce},
    {{}, Answer::kScan},
    {{"COM3", "--parallel"}, Answer::kScanAtOnce},
    {{"-P"}, Answer::kScan},
    {{"-parallel"}, Answer::kScan},
    {{"--parallel=1"}, Answer::kScan},
    // Near misses and everything else: ignored, as before.
    {{}, Answer::kScan},
    {{"--helpme"}, Answer::kScan},
    {{"-help"}, Answer::kScan},
    {{"-H"}, Answer::kScan},
    {{"-v"}, Answer::kScan},
    {{"help"}, Answer::kScan},
    {{"/h"}, Answer::kScan},
    {{"--"}, Answer::kScan},
    {{""}, Answer::kScan},
    {{"--version=1"}, Answer::kScan},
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

TEST(ArgumentsTest, HelpAndVersionTouchNothingParallelProbesAtOnceOthersAreIgnored) {
  for (const ArgumentCase &c : kCases) {
    const std::string name = Describe(c.arguments);
    sim::Reset();
    sim::AddRegistryValue("\\Device\\Serial0", "COM1");
    sim::AddPort("COM1", "standard");
    sim::QueueKey(27, VK_ESCAPE);
    const std::string out = sim::RunTool(c.arguments);
    if (c.answer == Answer::kScan || c.answer == Answer::kScanAtOnce) {
      EXPECT_EQ(out.rfind(expected::kHeaderBlock, 0), 0u) << name;
      EXPECT_EQ(sim::KeysLeft(), 0u) << name;
      EXPECT_EQ(sim::FindPort("\\\\.\\COM1")->opens, 1) << name;
      // At once: one thread for the one port.
      EXPECT_EQ(sim::CallsOf("CreateThread").size(),
                c.answer == Answer::kScanAtOnce ? 1u : 0u)
          << name;
      continue;
    }
    EXPECT_EQ(sim::Calls(), std::vector<std::string>{}) << name;
    EXPECT_EQ(sim::KeysLeft(), 1u) << name;
    EXPECT_EQ(sim::FindPort("\\\\.\\COM1")->opens, 0) << name;
    EXPECT_TRUE(PrintableAsciiLines(out)) << name << ": " << out;
    if (c.answer == Answer::kVersion) {
      EXPECT_TRUE(IsVersionLine(out)) << name << ": " << out;
    } else {
      EXPECT_EQ(out.rfind("Usage: smsprobe [-p] [--help | --version]\n", 0), 0u)
          << name << ": " << out;
      for (const char *topic : {"Enter", "SMSPROBE_PORTS", "man smsprobe",
                                "README.txt", "--version", "/?",
                                "--parallel"}) {
        EXPECT_NE(out.find(topic), std::string::npos) << name << ": " << topic;
      }
    }
  }
}

}  // namespace
