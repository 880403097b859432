// How a byte from outside (a modem's reply, a port's name, a process's
// name) is shown on a terminal: printable ASCII as itself, every other byte
// as '?', so that no control byte, escape sequence or stray high byte can
// move the cursor, clear the screen or break a row. The table's cells, the
// port's cell and the Linux layer's lines on standard error all keep it.
#pragma once

inline char PrintableByte(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 0x20 && code < 0x7F ? c : '?';
}
