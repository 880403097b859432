#include "probe/reply.h"

#include <cstring>

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Copies [begin, begin + length) into field, cut to fit. The value comes from
// a device and goes to a terminal: a control byte, an escape sequence or a
// stray high byte must not move the cursor, clear the screen or break a row.
void StoreValue(const char *begin, size_t length, char *field,
                size_t fieldSize) {
  if (length > fieldSize - 1) length = fieldSize - 1;
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(begin[i]);
    field[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  field[length] = '\0';
}

bool LineIs(const char *line, size_t length, const char *text,
            size_t textLength) {
  return length == textLength && std::memcmp(line, text, length) == 0;
}

// A bare value is one word with a digit in it: an ICCID, an ESN in hex. A
// modem that does not know the command may answer with words instead of
// ERROR ("COMMAND NOT SUPPORT"), and an unsolicited RING may come first;
// neither is a card number or a signal.
bool LooksLikeBareValue(const char *line, size_t length) {
  bool digit = false;
  for (size_t i = 0; i < length; i++) {
    if (line[i] == ' ') return false;
    if (line[i] >= '0' && line[i] <= '9') digit = true;
  }
  return digit;
}

}  // namespace

const char *ReplyText(char *area, uint32_t count) {
  area[count] = '\0';
  return area;
}

bool ReplyContains(const char *reply, const char *keyword) {
  return std::strstr(reply, keyword) != nullptr;
}

bool TakeValue(const char *reply, const char *command, char *field,
               size_t fieldSize) {
  const char *colon = std::strchr(reply, ':');
  if (colon != nullptr) {
    const char *end = std::strchr(colon, '\r');
    const size_t length =
        end != nullptr ? size_t(end - colon) : std::strlen(colon);
    StoreValue(colon, length, field, fieldSize);
    return true;
  }

  // Some modems give the bare value on a line of its own after their echo.
  size_t echoLength = std::strlen(command);
  while (echoLength > 0 && IsLineEnd(command[echoLength - 1])) echoLength--;
  const char *line = reply;
  while (*line != '\0') {
    size_t length = 0;
    while (line[length] != '\0' && !IsLineEnd(line[length])) length++;
    if (length > 0 && !LineIs(line, length, command, echoLength) &&
        !LineIs(line, length, "OK", 2) && LooksLikeBareValue(line, length)) {
      StoreValue(line, length, field, fieldSize);
      return true;
    }
    line += length;
    if (*line != '\0') line++;  // past the line end
  }
  return false;
}
