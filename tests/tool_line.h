// The line settings the tool gives every port it opens (OpenComm in
// serial/serial_line.cpp), written out on their own, so that the tests
// compare what reaches the platform with an expectation that does not come
// from the tool's code: the rate, 8N1, no CTS, DSR or XON/XOFF flow control,
// no DSR sensitivity, DTR and RTS on, no abort on error. Every other field
// stays as the port reported it.
#pragma once

#include "platform/platform.h"

namespace tool_line {

// The DCB that SetCommState must receive at `rate` for a port that
// reported `found`.
inline DCB Applied(DCB found, DWORD rate) {
  DCB d = found;
  d.BaudRate = rate;
  d.ByteSize = 8;
  d.Parity = NOPARITY;
  d.StopBits = ONESTOPBIT;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  d.fDsrSensitivity = 0;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.fOutX = 0;
  d.fInX = 0;
  d.fAbortOnError = 0;
  return d;
}

}  // namespace tool_line
