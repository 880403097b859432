// The Linux layer's start-up, before main runs: the one constructor of the
// layer, linked into the tool's own binaries only, not into every program
// that links the layer (the layer's tests share the test runner's terminal
// and limits, and call StartProgram in the children that play the tool).
#include "platform/linux/program_life.h"

namespace {

__attribute__((constructor)) void StartBeforeMain() { StartProgram(); }

}  // namespace
