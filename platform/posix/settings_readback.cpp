#include "platform/posix/settings_readback.h"

namespace {

// The bits of c_cflag that belong to the hardware and that the kernel keeps
// for a driver without line settings: everything but HUPCL, CREAD and CLOCAL,
// which it takes from the request (Linux's tty_termios_copy_hw). Linux keeps
// the rates in c_cflag too (CBAUD, CIBAUD).
constexpr tcflag_t kHardwareFlags = ~tcflag_t(HUPCL | CREAD | CLOCAL);

constexpr tcflag_t kFrameFlags =
    CSIZE | PARENB | PARODD | kStickParity | CSTOPB;

}  // namespace

bool LineTookSettings(const termios &before, const termios &asked,
                      const termios &after) {
  if (cfgetospeed(&after) == cfgetospeed(&asked) &&
      (after.c_cflag & kFrameFlags) == (asked.c_cflag & kFrameFlags)) {
    return true;
  }
  return cfgetospeed(&after) == cfgetospeed(&before) &&
         (after.c_cflag & kHardwareFlags) == (before.c_cflag & kHardwareFlags);
}
