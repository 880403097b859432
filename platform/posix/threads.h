// The tool's threads (CreateThread, WaitForSingleObject) on POSIX threads:
// the one thread per port of a scan that probes every port in parallel. A
// thread is a slot of the handle table (handles.h) of the kind kHandleThread.
//
// Every signal is blocked in such a thread, so that the handlers of the
// signals that end the program (Linux's program_life.h) run on the
// program's own thread, which puts every port back (RestoreAll) while the
// probing threads are held off the terminals (terminal_states.h,
// TerminalsHeld).
#pragma once

#include "platform/posix/handles.h"

// CloseHandle of a thread's handle: a thread not waited for runs on,
// detached.
void CloseThreadHandle(HandleSlot *slot);
