#include "platform/sim/port_script.h"

#include <algorithm>
#include <vector>

#include "modem/modem_model.h"
#include "platform/detail_queries.h"

namespace sim {
namespace {

constexpr uint8_t kEcho = 1u << 0;
constexpr uint8_t kFastOnly = 1u << 1;
constexpr uint8_t kMute = 1u << 2;
constexpr uint8_t kBabbles = 1u << 3;
constexpr uint8_t kNoModem = 1u << 4;
constexpr uint8_t kTrickles = 1u << 5;
constexpr uint8_t kDetails = 1u << 6;
// The trickle: the noise as one byte every this many ms.
constexpr int64_t kTrickleEveryMs = 50;

constexpr uint8_t kNextReply = 0x80;
constexpr size_t kLongestPart = 0x7F;
constexpr size_t kHeaderBytes = 4;

const ModemPersona::Reply *ReplyTo(const ModemPersona &persona,
                                   const std::string &command) {
  for (const auto &reply : persona.replies) {
    if (reply.command == command) return &reply;
  }
  return nullptr;
}

// The commands whose replies a script holds, in its order: the table's, then
// the --details queries, each without its carriage return.
std::vector<std::string> ScriptedCommandLines() {
  std::vector<std::string> lines = {"AT", "AT+CCID", "AT+CSQ"};
  for (const char *query : kDetailQueries) {
    std::string line = query;
    line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

const char *PortFaultName(PortFault fault) {
  switch (fault) {
    case PortFault::kNone:
      return "sound";
    case PortFault::kMissing:
      return "missing";
    case PortFault::kHeld:
      return "held";
    case PortFault::kStateUnreadableAtFirstRate:
      return "state-unreadable-9600";
    case PortFault::kStateUnreadableAtSecondRate:
      return "state-unreadable-115200";
    case PortFault::kFirstRateRefused:
      return "9600-refused";
    case PortFault::kSecondRateRefused:
      return "115200-refused";
    case PortFault::kWritesFail:
      return "writes-fail";
    case PortFault::kShortWrites:
      return "short-writes";
  }
  return "?";
}

Port *AddScriptedPort(const std::string &name, PortFault fault,
                      int64_t writeStallMs, const ModemPersona *persona) {
  AddRegistryValue("\\Device\\" + name, name);
  if (fault == PortFault::kMissing) return nullptr;
  Port &port = AddPort(name);
  if (persona != nullptr) port.modem = std::make_unique<ModemModel>(*persona);
  port.writeStallMs = writeStallMs;
  switch (fault) {
    case PortFault::kNone:
    case PortFault::kMissing:
      break;
    case PortFault::kHeld:
      port.heldByOther = true;
      break;
    case PortFault::kStateUnreadableAtFirstRate:
      port.getCommStateError = ERROR_GEN_FAILURE;
      port.dcb.BaudRate = 9600;
      break;
    case PortFault::kStateUnreadableAtSecondRate:
      port.getCommStateError = ERROR_GEN_FAILURE;
      port.dcb.BaudRate = 115200;
      break;
    case PortFault::kFirstRateRefused:
      port.refusedRates = {9600};
      break;
    case PortFault::kSecondRateRefused:
      port.refusedRates = {115200};
      break;
    case PortFault::kWritesFail:
      port.writeError = ERROR_WRITE_FAULT;
      break;
    case PortFault::kShortWrites:
      port.shortWrites = true;
      break;
  }
  return &port;
}

PortScript DecodePortScript(const uint8_t *data, size_t size) {
  auto byte = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  PortScript script;
  script.fault = static_cast<PortFault>(byte(0) % kPortFaultCount);
  const uint8_t modem = byte(1);
  script.writeStallMs = byte(2);
  ModemPersona &p = script.persona;
  p.name = "scripted";
  p.echo = (modem & kEcho) != 0;
  p.fastOnly = (modem & kFastOnly) != 0;
  p.mute = (modem & kMute) != 0;
  p.babbles = (modem & kBabbles) != 0;
  if ((modem & kTrickles) != 0) {
    p.babbleEveryMs = kTrickleEveryMs;
    p.babbleBytes = 1;
  }
  script.noModem = (modem & kNoModem) != 0;
  script.details = (modem & kDetails) != 0;
  p.dripMs = byte(3);
  for (const std::string &command : ScriptedCommandLines()) {
    p.replies.push_back({command, {}});
  }

  size_t reply = 0;
  for (size_t at = kHeaderBytes; at < size;) {
    const uint8_t head = data[at];
    if ((head & kNextReply) != 0) reply++;
    if (reply >= p.replies.size()) break;
    const size_t start = std::min(size, at + 3);
    const size_t length = std::min<size_t>(head & kLongestPart, size - start);
    const int64_t dueMs = byte(at + 1) | (int64_t(byte(at + 2)) << 8);
    p.replies[reply].parts.push_back(
        {dueMs,
         std::string(reinterpret_cast<const char *>(data) + start, length)});
    at = start + length;
  }
  return script;
}

std::string EncodePortScript(const PortScript &script) {
  const ModemPersona &p = script.persona;
  std::string out;
  out += char(static_cast<uint8_t>(script.fault));
  out +=
      char((p.echo ? kEcho : 0) | (p.fastOnly ? kFastOnly : 0) |
           (p.mute ? kMute : 0) | (p.babbles ? kBabbles : 0) |
           (p.babbleEveryMs == kTrickleEveryMs && p.babbleBytes == 1 ? kTrickles
                                                                     : 0) |
           (script.noModem ? kNoModem : 0) | (script.details ? kDetails : 0));
  out += char(static_cast<uint8_t>(script.writeStallMs));
  out += char(static_cast<uint8_t>(p.dripMs));
  const std::vector<std::string> commands = ScriptedCommandLines();
  for (size_t command = 0; command < commands.size(); command++) {
    const ModemPersona::Reply *reply = ReplyTo(p, commands[command]);
    const ModemPersona::Reply unknown = {
        commands[command],
        {{ModemModel::kUnknownCommandMs, ModemModel::kUnknownCommandReply}}};
    if (reply == nullptr && !p.mute) reply = &unknown;
    bool opens = command > 0;
    auto part = [&](int64_t dueMs, const std::string &bytes) {
      out += char((opens ? kNextReply : 0) | bytes.size());
      out += char(dueMs & 0xFF);
      out += char((dueMs >> 8) & 0xFF);
      out += bytes;
      opens = false;
    };
    if (reply != nullptr) {
      for (const auto &whole : reply->parts) {
        for (size_t from = 0; from < whole.bytes.size(); from += kLongestPart) {
          part(whole.afterMs, whole.bytes.substr(from, kLongestPart));
        }
      }
    }
    // A reply without parts still has to open its place.
    if (opens) part(0, "");
  }
  return out;
}

}  // namespace sim
