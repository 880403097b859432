// A persona: what one kind of modem says, and when. Each answer is a list of
// parts, each due a number of ms after the CR that ended the command; the
// echo (if any) is due the moment the bytes arrive.
//
// The built-in personas come from FindPersona (modem_model.h); a test that
// scripts a modem of its own fills one in and hands it to a ModemModel, which
// keeps a pointer to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModemPersona {
  struct Part {
    int64_t afterMs;
    std::string bytes;
  };
  struct Reply {
    std::string command;  // upper case, as modems take commands in any case
    std::vector<Part> parts;
  };

  std::string name;
  std::string description;
  bool echo = true;
  bool fastOnly = false;  // understands the host at 115200 only
  bool mute = false;      // hears commands, never answers one
  bool babbles = false;   // binary noise from the moment the line opens
  // The noise: a chunk of babbleBytes every babbleEveryMs (0: the model's
  // defaults, ModemModel::kBabbleChunkBytes and kBabbleEveryMs).
  int64_t babbleEveryMs = 0;
  size_t babbleBytes = 0;
  // Nonzero: a slow link, each byte out no sooner than this many ms after
  // the one before it (echo and answers alike).
  int64_t dripMs = 0;
  std::vector<Reply> replies;
};
