// The read-back judgement of SetCommState on its own, on termios records as
// drivers leave them: a pseudo-terminal takes every setting, so the drivers
// that take none or take others are modelled here (their real kind is run
// in tests/vm).
#include "platform/posix/settings_readback.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace {

// A raw line at RATE with the frame in CFLAG (CS8 and so on), as the tool
// asks for it or a driver reports it.
termios Line(speed_t rate, tcflag_t cflag) {
  termios mode{};
  cfmakeraw(&mode);
  mode.c_cflag = cflag | CREAD | CLOCAL;
  cfsetispeed(&mode, rate);
  cfsetospeed(&mode, rate);
  return mode;
}

TEST(LineTookSettings, ReadBackAgainstTheRequestAndTheOldSettings) {
  const tcflag_t k8N1 = CS8;
  const tcflag_t k7E1 = CS7 | PARENB;
  const tcflag_t k8N1Hupcl = CS8 | HUPCL;
  const struct {
    const char *name;
    termios before;
    termios asked;
    termios after;
    bool took;
  } cases[] = {
      {"a driver that took the settings", Line(B9600, k8N1),
       Line(B115200, k8N1), Line(B115200, k8N1), true},
      {"the request equals the old settings", Line(B9600, k8N1),
       Line(B9600, k8N1), Line(B9600, k8N1), true},
      // option and every usb_wwan driver: the old rate and frame stay.
      {"a driver without line settings keeps the old rate", Line(B9600, k8N1),
       Line(B115200, k8N1), Line(B9600, k8N1), true},
      {"a driver without line settings keeps the old frame",
       Line(B115200, k7E1), Line(B115200, k8N1), Line(B115200, k7E1), true},
      {"kept settings: HUPCL, CREAD, CLOCAL come from the request",
       Line(B9600, k8N1Hupcl), Line(B115200, k8N1), Line(B9600, k8N1), true},
      {"kept settings with hardware flow control", Line(B9600, k8N1 | CRTSCTS),
       Line(B115200, k8N1), Line(B9600, k8N1 | CRTSCTS), true},
      // Drivers that changed the line, but not to what was asked.
      {"the nearest rate the driver has", Line(B9600, k8N1),
       Line(B115200, k8N1), Line(B57600, k8N1), false},
      {"the rate taken, the frame changed otherwise", Line(B9600, k7E1),
       Line(B115200, k8N1), Line(B115200, CS7), false},
      {"the old rate with a new frame", Line(B9600, k7E1), Line(B115200, k8N1),
       Line(B9600, k8N1), false},
      {"the old rate and frame, flow control changed",
       Line(B9600, k8N1 | CRTSCTS), Line(B115200, k8N1), Line(B9600, k8N1),
       false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LineTookSettings(c.before, c.asked, c.after), c.took) << c.name;
  }
}

}  // namespace
