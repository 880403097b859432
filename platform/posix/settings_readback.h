// Whether a terminal runs with the line settings SetCommState asked for,
// judged from its settings before the change, the settings asked for and
// those it reads back after tcsetattr.
//
// tcsetattr succeeds when the driver took any part of the settings, so only
// the read-back tells. Two outcomes count as success:
//   - the read-back has the rate and the frame (data bits, parity, stop bits)
//     that were asked for;
//   - the read-back keeps every hardware setting the port had before the call
//     (rate, frame, flow control): a driver without line settings of its own,
//     whose port the kernel leaves as it was (on Linux, usb_wwan's option
//     and its kin have none; tty_termios_copy_hw). Like such a modem's
//     virtual COM port on Windows, it runs at any rate it is asked for.
// A driver that changed the settings, but not to those asked for, failed.
#pragma once

#include <termios.h>

// The flag of mark and space parity, where termios has one (Linux's
// CMSPAR: PARODD then chooses mark); 0 where it has none, and a port can
// then have neither (comm_state.cpp refuses them).
#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif

bool LineTookSettings(const termios &before, const termios &asked,
                      const termios &after);
