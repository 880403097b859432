#include "probe/reply.h"

#include <cstring>

#include "platform/printable_byte.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    if (IsDigit(line[i])) digit = true;
  }
  return digit;
}

// A numeric result code (after ATV0: 0 for OK, 4 for ERROR, a maker's own of
// up to three digits) is a line of digits too, and no card number.
constexpr size_t kResultCodeMostDigits = 3;

// A card number given bare: digits alone, more than a result code has, the
// last of them perhaps the filler F that pads a number of odd length.
bool IsDigitsLine(const char *line, size_t length) {
  if (length > 1 && (line[length - 1] == 'F' || line[length - 1] == 'f')) {
    length--;
  }
  if (length <= kResultCodeMostDigits) return false;
  for (size_t i = 0; i < length; i++) {
    if (!IsDigit(line[i])) return false;
  }
  return true;
}

// The command's name, what its answer line begins with before the colon:
// "+CCID" of "AT+CCID\r". Empty for a text that is no AT command.
void CommandName(const char *command, const char **name, size_t *length) {
  size_t end = std::strlen(command);
  while (end > 0 && IsLineEnd(command[end - 1])) end--;
  const bool at = end > 2 && command[0] == 'A' && command[1] == 'T';
  *name = at ? command + 2 : command;
  *length = at ? end - 2 : 0;
}

// The value from the colon at `colon`: up to the next carriage return, or to
// the end of the text.
ReplyValue FromColon(const char *colon) {
  const char *end = std::strchr(colon, '\r');
  if (end != nullptr) return {colon, size_t(end - colon), true};
  return {colon, std::strlen(colon), false};
}

// The first line of the reply for which `wanted` holds, with whether a line
// end follows it; false when there is none.
template <typename Wanted>
bool FindLine(const char *reply, Wanted wanted, ReplyValue *found) {
  const char *line = reply;
  while (*line != '\0') {
    size_t length = 0;
    while (line[length] != '\0' && !IsLineEnd(line[length])) length++;
    if (length > 0 && wanted(line, length)) {
      *found = {line, length, line[length] != '\0'};
      return true;
    }
    line += length;
    if (*line != '\0') line++;  // past the line end
  }
  return false;
}

bool FindValue(const char *reply, const char *command, ValueLine lines,
               ReplyValue *value) {
  // The answer's own line: its prefix, the command's name and a colon.
  const char *name = nullptr;
  size_t nameLength = 0;
  CommandName(command, &name, &nameLength);
  const auto prefixed = [&](const char *text, size_t length) {
    return length > nameLength && std::memcmp(text, name, nameLength) == 0 &&
           text[nameLength] == ':';
  };
  ReplyValue line{};
  if (nameLength > 0 && FindLine(reply, prefixed, &line)) {
    *value = FromColon(line.begin + nameLength);
    return true;
  }
  if (lines == ValueLine::kPrefixedOrDigits &&
      FindLine(reply, IsDigitsLine, value)) {
    return true;
  }

  // No line of the answer's own: the first colon, whatever line holds it.
  const char *colon = std::strchr(reply, ':');
  if (colon != nullptr) {
    *value = FromColon(colon);
    return true;
  }

  // Some modems give the bare value on a line of its own after their echo.
  size_t echoLength = std::strlen(command);
  while (echoLength > 0 && IsLineEnd(command[echoLength - 1])) echoLength--;
  const auto bare = [&](const char *text, size_t length) {
    return !LineIs(text, length, command, echoLength) &&
           !LineIs(text, length, "OK", 2) && LooksLikeBareValue(text, length);
  };
  return FindLine(reply, bare, value);
}

}  // namespace

// The value comes from a device and goes to a terminal: a control byte, an
// escape sequence or a stray high byte must not move the cursor, clear the
// screen or break a row.
void StoreValue(const char *begin, size_t length, char *field,
                size_t fieldSize) {
  if (length > fieldSize - 1) length = fieldSize - 1;
  for (size_t i = 0; i < length; i++) {
    field[i] = PrintableByte(begin[i]);
  }
  field[length] = '\0';
}

const char *ReplyText(char *area, uint32_t count) {
  area[count] = '\0';
  return area;
}

bool ReplyContains(const char *reply, const char *keyword) {
  return std::strstr(reply, keyword) != nullptr;
}

bool TakeValue(const char *reply, const char *command, ValueLine lines,
               char *field, size_t fieldSize, ReplyValue *value) {
  ReplyValue found{};
  if (!FindValue(reply, command, lines, &found)) return false;
  StoreValue(found.begin, found.length, field, fieldSize);
  if (value != nullptr) *value = found;
  return true;
}

bool CardDigits(const ReplyValue &value, char *digits, size_t size) {
  const char *begin = value.begin;
  const char *end = value.begin + value.length;
  while (begin < end && (*begin == ':' || *begin == ' ' || *begin == '"')) {
    begin++;
  }
  while (end > begin && (end[-1] == ' ' || end[-1] == '"')) end--;
  if (end > begin && (end[-1] == 'F' || end[-1] == 'f')) end--;
  digits[0] = '\0';
  if (end == begin) return false;
  for (const char *c = begin; c < end; c++) {
    if (!IsDigit(*c)) return false;
  }
  const size_t length = static_cast<size_t>(end - begin);
  const bool fits = length < size;
  const size_t kept = fits ? length : size - 1;
  std::memcpy(digits, begin, kept);
  digits[kept] = '\0';
  return fits && value.lineEnded;
}

namespace {

// A number of one to three digits at *at (before end), moved past.
bool TakeSmallNumber(const char **at, const char *end, int *number) {
  const char *c = *at;
  int value = 0;
  int count = 0;
  while (c < end && IsDigit(*c) && count < 3) {
    value = value * 10 + (*c - '0');
    c++;
    count++;
  }
  if (count == 0 || (c < end && IsDigit(*c))) return false;
  *at = c;
  *number = value;
  return true;
}

const char *PastBlanks(const char *c, const char *end) {
  while (c < end && *c == ' ') c++;
  return c;
}

}  // namespace

bool SignalQuality(const ReplyValue &value, int *rssi, int *ber) {
  const char *c = value.begin;
  const char *end = value.begin + value.length;
  if (c < end && *c == ':') c++;
  c = PastBlanks(c, end);
  int first = 0;
  int second = 0;
  if (!TakeSmallNumber(&c, end, &first) || c == end || *c != ',') return false;
  c = PastBlanks(c + 1, end);
  if (!TakeSmallNumber(&c, end, &second)) return false;
  if (PastBlanks(c, end) != end) return false;
  *rssi = first;
  *ber = second;
  return true;
}
