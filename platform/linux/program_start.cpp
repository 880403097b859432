// The Linux layer's start-up, before main runs: the layer's constructors,
// linked into the tool's own binaries only, not into every program that
// links the layer (the layer's tests share the test runner's terminal and
// limits, and call StartProgram in the children that play the tool).
#include "platform/linux/program_life.h"

namespace {

// First of all (101, the first priority a program may take: before every
// other constructor and every static object's), so that nothing the
// program opens, whatever its order of start-up, can take a closed
// standard descriptor. StartProgram tries again what this could not hold.
__attribute__((constructor(101))) void HoldBeforeAnything() {
  HoldClosedStandardDescriptors(nullptr);
}

__attribute__((constructor)) void StartBeforeMain() { StartProgram(); }

}  // namespace
