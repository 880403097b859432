#include "console/turn_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The calling thread's turn text; null prints to standard output.
thread_local TurnText *CurrentText = nullptr;

}  // namespace

void PrintInto(TurnText *text) {
  CurrentText = text;
  if (text != nullptr) {
    text->bytes[0] = '\0';
    text->length = 0;
  }
}

void PrintText(const char *format, ...) {
  va_list args;
  va_start(args, format);
  TurnText *text = CurrentText;
  if (text == nullptr) {
    vprintf(format, args);
    va_end(args);
    return;
  }
  const size_t room = kTurnTextBytes - text->length;
  const int added = vsnprintf(text->bytes + text->length, room, format, args);
  va_end(args);
  if (added > 0) {
    const size_t grown = static_cast<size_t>(added);
    text->length += grown < room ? grown : room - 1;
  }
}
