// Comparing two terminal modes, for the tests that check a terminal is left
// as it was found.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdio>
#include <string>

// Every field of two terminal modes that differs, by name; empty when the
// two are the same.
inline std::string TermiosDifference(const termios &want, const termios &got) {
  std::string diff;
  auto field = [&diff](const char *name, unsigned long a, unsigned long b) {
    if (a == b) return;
    char line[96];
    std::snprintf(line, sizeof line, " %s: %#lx, now %#lx;", name, a, b);
    diff += line;
  };
  field("c_iflag", want.c_iflag, got.c_iflag);
  field("c_oflag", want.c_oflag, got.c_oflag);
  field("c_cflag", want.c_cflag, got.c_cflag);
  field("c_lflag", want.c_lflag, got.c_lflag);
  field("c_line", want.c_line, got.c_line);
  for (size_t i = 0; i < NCCS; i++) {
    const std::string name = "c_cc[" + std::to_string(i) + "]";
    field(name.c_str(), want.c_cc[i], got.c_cc[i]);
  }
  field("input speed", cfgetispeed(&want), cfgetispeed(&got));
  field("output speed", cfgetospeed(&want), cfgetospeed(&got));
  return diff;
}
