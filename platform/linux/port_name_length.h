// The longest kernel name a port's record holds: its portName has 20 bytes,
// the prefix \\.\ and the terminator included. Port discovery lists no
// longer name, and the reasons say so in these terms.
#pragma once

#include <cstddef>

constexpr size_t kMaxPortNameLength = 15;
