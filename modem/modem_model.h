// A model of how a cellular modem answers AT commands on its serial line.
//
// One model, two users: the simulated platform of the tests drives it on a
// virtual clock, and modem_sim serves it on a pseudo-terminal in real time.
// Time is in milliseconds on the caller's clock; the model never reads a
// clock itself. The host's bytes go in with the line rate they were sent at;
// the modem's bytes come out, each due at a moment of the caller's clock.
//
// What the modem does is set by its persona (see PersonaList): whether it
// echoes, at which rates it understands the host, what it answers to each
// command and when. The rules common to all of them:
//   - A command line ends at CR; LF is ignored; an empty line is ignored. A
//     line longer than kMaxLineBytes keeps its first kMaxLineBytes and is
//     answered with ERROR.
//   - Bytes sent at a rate the persona does not accept are noise to it: they
//     are neither echoed nor answered, and they spoil the line being typed.
//   - The modem's output is one stream: whatever it queues is due no earlier
//     than what it queued before, so answers never overtake each other.
//   - Closing the line discards everything not yet taken (nobody is there to
//     receive it) and the line being typed.
// Same calls, same times: same bytes at the same moments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct ModemPersona;

// The persona of that name, or nullptr.
const ModemPersona *FindPersona(const std::string &name);
// Every persona's name, in a fixed order, with a one-line description.
std::vector<std::pair<std::string, std::string>> PersonaList();

constexpr int64_t kNoModemOutput = INT64_MAX;

class ModemModel {
 public:
  // The longest command line the modem keeps, CR not counted.
  static constexpr size_t kMaxLineBytes = 256;
  // The babbling persona: one chunk of this many bytes every kBabbleEveryMs,
  // the first kBabbleEveryMs after the line was opened.
  static constexpr size_t kBabbleChunkBytes = 16;
  static constexpr int64_t kBabbleEveryMs = 20;
  // A command the persona has no reply to: ERROR, this many ms after its CR.
  static constexpr int64_t kUnknownCommandMs = 20;
  static constexpr char kUnknownCommandReply[] = "\r\nERROR\r\n";

  explicit ModemModel(const ModemPersona &persona);

  // The host sent these bytes at nowMs, the line running at baud.
  void HostSent(const char *bytes, size_t count, int64_t nowMs, uint32_t baud);
  // The host opened the line (at nowMs, at baud) or closed it.
  void LineOpened(int64_t nowMs, uint32_t baud);
  void LineClosed(int64_t nowMs);

  // When the modem's next byte is due, or kNoModemOutput.
  int64_t NextOutputTime() const;
  // Up to max bytes of those due at or before nowMs, oldest first; they leave
  // the modem's queue.
  std::string TakeOutput(int64_t nowMs, size_t max);

  // Every command line (without its CR) the modem has received so far.
  const std::vector<std::string> &CommandsSeen() const;

  // True once `commands` command lines have come in and every byte the modem
  // queued for them has been taken: it has nothing more to say until the host
  // sends again. Never true for a babbling persona while the line is open.
  bool HasAnswered(size_t commands) const;

 private:
  struct Pending {
    int64_t dueMs;
    std::string bytes;
  };
  bool Accepts(uint32_t baud) const;
  void Answer(const std::string &line, int64_t nowMs);
  void Queue(int64_t dueMs, const std::string &bytes);
  int64_t BabbleEveryMs() const;
  std::string NextBabble();

  const ModemPersona *persona_;
  std::string lineSoFar_;
  bool lineTooLong_ = false;
  std::deque<Pending> pending_;  // ordered by dueMs
  std::vector<std::string> commands_;
  int64_t streamNextMs_ = kNoModemOutput;  // babbling personas only
  uint32_t streamSeed_ = 1;
  int64_t dripLastMs_ = kNoModemOutput;  // slow-link personas only
};
