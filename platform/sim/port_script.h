// One port set up in a single call - its fault and its modem - and the same
// set-up written as bytes, the form the fuzzer reads and its seeds are
// written in.
//
// The bytes, in order (an input that ends early leaves the rest at its
// default: no fault, no stall, empty replies):
//   0     the port's fault, as PortFault, taken modulo kPortFaultCount
//   1     the modem: bit 0 echo on, bit 1 understands 115200 only, bit 2
//         mute, bit 3 babbles, bit 4 nothing on the line at all, bit 5
//         the noise is one byte every 50 ms (a trickle) instead of a chunk
//         every 20 ms; and bit 6: the tool runs with --details
//   2     write stall in ms (Port::writeStallMs), 0 for none
//   3     slow link: ms between two of the modem's bytes, 0 for none
//   4...  the replies to "AT", "AT+CCID" and "AT+CSQ", then to the --details
//         queries in the order of platform/detail_queries.h, as parts of
//         3 + n bytes each:
//           byte 0   bit 7: this part opens the next command's reply;
//                    bits 0-6: n, the part's length (cut at the input's end)
//           byte 1-2 when the part is due, in ms after the command's CR,
//                    little-endian
//           n bytes  what the modem sends then
//         Parts after the last command's reply are ignored. A command with
//         no parts is heard and never answered; any other command line gets
//         ERROR.
#pragma once

#include <cstdint>
#include <string>

#include "modem/modem_persona.h"
#include "platform/sim/sim_platform.h"

namespace sim {

enum class PortFault : uint8_t {
  kNone,
  kMissing,                      // listed, but no such device
  kHeld,                         // another program holds it
  kStateUnreadableAtFirstRate,   // GetCommState fails; the line runs at 9600
  kStateUnreadableAtSecondRate,  // GetCommState fails; the line runs at 115200
  kFirstRateRefused,             // SetCommState refuses 9600
  kSecondRateRefused,            // SetCommState refuses 115200
  kWritesFail,
  kShortWrites,
};
constexpr int kPortFaultCount = static_cast<int>(PortFault::kShortWrites) + 1;
const char *PortFaultName(PortFault fault);

// Lists name in the registry and, unless the fault is kMissing, adds its port
// with the fault, the write stall and a modem of that persona (null: nothing
// on the line). The persona must outlive the port. Returns the port, or null.
Port *AddScriptedPort(const std::string &name, PortFault fault,
                      int64_t writeStallMs, const ModemPersona *persona);

struct PortScript {
  PortFault fault = PortFault::kNone;
  int64_t writeStallMs = 0;  // 0..255
  bool noModem = false;
  bool details = false;  // the tool runs with --details
  // Echo, rates, mute, babble, slow link (dripMs 0..255) and one reply per
  // scripted command; parts due within 0..65535 ms.
  ModemPersona persona;
};

PortScript DecodePortScript(const uint8_t *data, size_t size);
// The bytes that decode to script. The persona's replies to the scripted
// commands are taken (one it has no reply to is written as the model's
// answer to a command it does not know, ERROR); a part longer than 127
// bytes goes out as several.
std::string EncodePortScript(const PortScript &script);

}  // namespace sim
