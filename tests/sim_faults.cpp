// The simulated platform's faults, in the tests of this folder: each is a
// failure of the test that is running, at the line of the simulated platform
// that saw it, and the test goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_platform.h"

namespace {

void FailTheRunningTest(const char *file, int line,
                        const std::string &message) {
  ADD_FAILURE_AT(file, line) << message;
}

// Before main, so that no test runs without it.
const bool Installed = (sim::SetFaultReporter(FailTheRunningTest), true);

}  // namespace
