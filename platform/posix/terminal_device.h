// The terminal behind a descriptor: TIOCGDEV names the real one also when
// it was opened through an alias (/dev/tty, /dev/console), whose own node
// stat shows. Zero for what is no character device. Async-signal-safe.
#pragma once

#include <sys/types.h>

dev_t TerminalDevice(int fd);
