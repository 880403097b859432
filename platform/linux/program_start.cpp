// What the Linux layer does for the tool before main runs. Linked into the
// tool's own binaries only, not into every program that links the layer
// (the layer's tests share the test runner's terminal and limits).
#include "platform/linux/console_input.h"
#include "platform/linux/handles.h"

namespace {

__attribute__((constructor)) void StartProgram() {
  RaiseDescriptorLimit();
  StartQuietConsole();
}

}  // namespace
