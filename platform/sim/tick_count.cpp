// GetTickCount on the simulated platform: the calling thread's virtual
// clock, so that a bound the tool keeps by it is kept on the same timeline
// as its reads, writes and pauses.
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

DWORD GetTickCount(void) { return static_cast<DWORD>(sim::Now()); }
