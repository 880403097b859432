#include "console/turn_output.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The calling thread's turn text; null prints to standard output.
thread_local TurnText *CurrentText = nullptr;

void Append(TurnText *text, const char *format, va_list args) {
  const size_t room = kTurnTextBytes - text->length;
  const int added = vsnprintf(text->bytes + text->length, room, format, args);
  if (added > 0) {
    const size_t grown = static_cast<size_t>(added);
    text->length += grown < room ? grown : room - 1;
  }
}

}  // namespace

void PrintInto(TurnText *text) {
  CurrentText = text;
  if (text != nullptr) {
    text->bytes[0] = '\0';
    text->length = 0;
  }
}

void PrintText(const char *format, ...) {
  TurnText *text = CurrentText;
  va_list args;
  va_start(args, format);
  if (text == nullptr) {
    vprintf(format, args);
  } else {
    Append(text, format, args);
  }
  va_end(args);
}
