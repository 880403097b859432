// Win32 error codes for errno values, so that a diagnostic's number means the
// same on a POSIX system as on Windows. GetLastError and SetLastError
// themselves are declared in platform/platform.h.
#pragma once

#include "platform/platform.h"

// errno to the Win32 code that GetLastError reports, and the last error.
DWORD Win32ErrorFromErrno(int err);
void SetLastErrorFromErrno(int err);
