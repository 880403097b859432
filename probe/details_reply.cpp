#include "probe/details_reply.h"

#include <cstring>

#include "probe/reply.h"

namespace {

// ---- Lines -----------------------------------------------------------------

// One line of a reply, blanks at either end left off.
struct Line {
  const char *text;
  size_t length;
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The next line at *cursor that is not empty, moved past; false at the end.
bool NextLine(const char **cursor, Line *line) {
  const char *at = *cursor;
  for (;;) {
    while (IsLineEnd(*at)) at++;
    if (*at == '\0') {
      *cursor = at;
      return false;
    }
    const char *begin = at;
    while (*at != '\0' && !IsLineEnd(*at)) at++;
    const char *end = at;
    while (begin < end && IsBlank(*begin)) begin++;
    while (end > begin && IsBlank(end[-1])) end--;
    if (end > begin) {
      *line = {begin, size_t(end - begin)};
      *cursor = at;
      return true;
    }
  }
}

bool StartsWith(const Line &line, const char *prefix) {
  const size_t length = std::strlen(prefix);
  if (line.length < length) return false;
  for (size_t i = 0; i < length; i++) {
    if (Upper(line.text[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

bool Is(const Line &line, const char *text) {
  return line.length == std::strlen(text) && StartsWith(line, text);
}

// The line from `skip` bytes on, blanks left off.
Line After(const Line &line, size_t skip) {
  Line rest{line.text + skip, line.length - skip};
  while (rest.length > 0 && IsBlank(*rest.text)) {
    rest.text++;
    rest.length--;
  }
  return rest;
}

// A quoted value without its quotes.
Line Unquoted(Line value) {
  if (value.length >= 2 && value.text[0] == '"' &&
      value.text[value.length - 1] == '"') {
    return {value.text + 1, value.length - 2};
  }
  return value;
}

bool IsFinal(const Line &line) {
  return Is(line, "OK") || Is(line, "ERROR") ||
         StartsWith(line, "+CME ERROR") || StartsWith(line, "+CMS ERROR") ||
         StartsWith(line, "COMMAND NOT SUPPORT") ||
         StartsWith(line, "TOO MANY PARAMETERS");
}

// The modem's copy of what it was sent: this command, or any other (a copy
// that a slow reply left behind).
bool IsEcho(const Line &line, const char *command) {
  size_t length = std::strlen(command);
  while (length > 0 && IsLineEnd(command[length - 1])) length--;
  if (line.length == length) {
    bool same = true;
    for (size_t i = 0; i < length && same; i++) {
      same = Upper(line.text[i]) == Upper(command[i]);
    }
    if (same) return true;
  }
  return line.length > 2 && Upper(line.text[0]) == 'A' &&
         Upper(line.text[1]) == 'T' && std::strchr("+^#!$%&", line.text[2]);
}

// A line of another command's, or one that came unasked: a prefix with a
// colon (+CPIN: READY, ^RSSI:99, #QSS: 1), or one of the words modems say
// by themselves as they start or ring.
bool IsOtherLine(const Line &line) {
  if (line.length > 1 && std::strchr("+^#$*!%", line.text[0]) != nullptr) {
    for (size_t i = 1; i < line.length; i++) {
      if (line.text[i] == ':') return true;
      if (IsBlank(line.text[i])) break;
    }
  }
  static const char *const kUnasked[] = {"RING",      "RDY",     "Call Ready",
                                         "SMS Ready", "PB DONE", "NO CARRIER"};
  for (const char *word : kUnasked) {
    if (Is(line, word)) return true;
  }
  return false;
}

// The command's own prefix, what its answer line begins with before the
// colon: "+CGMR" of "AT+CGMR\r", "+CREG" of "AT+CREG?\r".
void CommandName(const char *command, char *name, size_t size) {
  const char *begin = command;
  if (Upper(begin[0]) == 'A' && Upper(begin[1]) == 'T') begin += 2;
  size_t length = 0;
  while (begin[length] != '\0' && begin[length] != '?' &&
         begin[length] != '=' && !IsLineEnd(begin[length]) &&
         length < size - 1) {
    name[length] = begin[length];
    length++;
  }
  name[length] = '\0';
}

// The line's value after "NAME:", when it begins so.
bool ValueAfter(const Line &line, const char *name, Line *value) {
  const size_t length = std::strlen(name);
  if (length == 0 || !StartsWith(line, name) || line.length <= length ||
      line.text[length] != ':') {
    return false;
  }
  *value = After(line, length + 1);
  return true;
}

void Store(const Line &value, char *field, size_t fieldSize) {
  StoreValue(value.text, value.length, field, fieldSize);
}

// ---- Fields of a line: "0,1,\"1A2B\",\"0C3D4E5F\",7"
// -------------------------

constexpr size_t kMostFields = 8;

struct Fields {
  Line field[kMostFields];
  bool quoted[kMostFields];
  size_t count;
};

// Splits at the commas outside quotes; each field without its blanks and
// quotes.
Fields SplitFields(const Line &line) {
  Fields fields{};
  size_t start = 0;
  bool inQuotes = false;
  for (size_t i = 0; i <= line.length && fields.count < kMostFields; i++) {
    if (i < line.length && line.text[i] == '"') inQuotes = !inQuotes;
    if (i < line.length && (inQuotes || line.text[i] != ',')) continue;
    Line field = After({line.text + start, i - start}, 0);
    while (field.length > 0 && IsBlank(field.text[field.length - 1])) {
      field.length--;
    }
    const Line bare = Unquoted(field);
    fields.quoted[fields.count] = bare.text != field.text;
    fields.field[fields.count] = bare;
    fields.count++;
    start = i + 1;
  }
  return fields;
}

// A number of one to five digits.
bool IsNumber(const Line &field, long *value) {
  if (field.length == 0 || field.length > 5) return false;
  long number = 0;
  for (size_t i = 0; i < field.length; i++) {
    if (!IsDigit(field.text[i])) return false;
    number = number * 10 + (field.text[i] - '0');
  }
  *value = number;
  return true;
}

// A line that is its values alone, with no prefix: it begins with a digit.
bool IsBareValues(const Line &line) { return IsDigit(line.text[0]); }

// ---- The SIM's state -------------------------------------------------------

struct StateText {
  const char *text;
  SimState state;
};

// +CPIN:'s codes (27.007 8.3), and the words some makers use beside them.
constexpr StateText kPinCodes[] = {
    {"READY", SimState::kReady},
    {"SIM PIN", SimState::kPinNeeded},
    {"SIM PUK", SimState::kPukNeeded},
    {"PH-SIM PIN", SimState::kPinNeeded},
    {"PH-FSIM PIN", SimState::kPinNeeded},
    {"PH-FSIM PUK", SimState::kPukNeeded},
    {"SIM PIN2", SimState::kPinNeeded},
    {"SIM PUK2", SimState::kPukNeeded},
    {"NOT INSERTED", SimState::kNotInserted},
    {"SIM NOT INSERTED", SimState::kNotInserted},
    {"SIM REMOVED", SimState::kNotInserted},
    {"NOT READY", SimState::kBusy},
    {"SIM BUSY", SimState::kBusy},
    {"SIM FAILURE", SimState::kFailure},
};

// The CME errors of the SIM (27.007 9.2.1), by number and by text.
struct CmeError {
  long number;
  const char *text;
  SimState state;
};
constexpr CmeError kSimErrors[] = {
    {5, "PH-SIM PIN required", SimState::kPinNeeded},
    {10, "SIM not inserted", SimState::kNotInserted},
    {11, "SIM PIN required", SimState::kPinNeeded},
    {12, "SIM PUK required", SimState::kPukNeeded},
    {13, "SIM failure", SimState::kFailure},
    {14, "SIM busy", SimState::kBusy},
    {15, "SIM wrong", SimState::kFailure},
    {17, "SIM PIN2 required", SimState::kPinNeeded},
    {18, "SIM PUK2 required", SimState::kPukNeeded},
};

SimState StateOfCode(const Line &code) {
  for (const StateText &known : kPinCodes) {
    if (Is(code, known.text)) return known.state;
  }
  return SimState::kNotGiven;
}

SimState StateOfCmeError(const Line &error) {
  const Line bare = Unquoted(error);
  long number = 0;
  const bool numbered = IsNumber(bare, &number);
  for (const CmeError &known : kSimErrors) {
    if (numbered ? number == known.number : Is(bare, known.text)) {
      return known.state;
    }
  }
  return SimState::kNotGiven;
}

// ---- Registrations ---------------------------------------------------------

RegistrationState StateOfStat(long stat) {
  switch (stat) {
    case 0:
    case 8:  // attached for emergency bearer services only
      return RegistrationState::kNotRegistered;
    case 1:
    case 6:  // SMS only
    case 9:  // CSFB not preferred
      return RegistrationState::kHome;
    case 2:
      return RegistrationState::kSearching;
    case 3:
      return RegistrationState::kDenied;
    case 5:
    case 7:
    case 10:
      return RegistrationState::kRoaming;
    default:
      return RegistrationState::kUnknown;
  }
}

Registration RegistrationOf(const Fields &fields, size_t statAt) {
  Registration registration{};
  long stat = 0;
  IsNumber(fields.field[statAt], &stat);
  registration.state = StateOfStat(stat);
  if (fields.count > statAt + 1) {
    Store(fields.field[statAt + 1], registration.lac, sizeof registration.lac);
  }
  if (fields.count > statAt + 2) {
    Store(fields.field[statAt + 2], registration.ci, sizeof registration.ci);
  }
  return registration;
}

// ---- The card's number -----------------------------------------------------

// ITU-T E.118: an ICCID has 18 to 22 digits, and begins with 89, the
// telecommunications' industry identifier.
constexpr size_t kIccidLeastDigits = 18;
constexpr size_t kIccidMostDigits = 22;

bool IsFiller(char c) { return c == 'F' || c == 'f'; }

// `length` digits of text, a filler F or more at their end dropped, into
// digits (size bytes): only 18 to 22 digits and nothing else.
bool KeepIccid(const char *text, size_t length, char *digits, size_t size) {
  while (length > 0 && IsFiller(text[length - 1])) length--;
  if (length < kIccidLeastDigits || length > kIccidMostDigits ||
      length >= size) {
    return false;
  }
  for (size_t i = 0; i < length; i++) {
    if (!IsDigit(text[i])) return false;
  }
  std::memcpy(digits, text, length);
  digits[length] = '\0';
  return true;
}

// Each pair of characters swapped: the order in which a card stores its
// number's digits, the low half of each byte first.
bool Unswapped(const Line &value, char *out, size_t size) {
  if (value.length % 2 != 0 || value.length >= size) return false;
  for (size_t i = 0; i < value.length; i += 2) {
    out[i] = value.text[i + 1];
    out[i + 1] = value.text[i];
  }
  out[value.length] = '\0';
  return true;
}

constexpr size_t kSwapRoom = 2 * kIccidMostDigits + 2;

bool IccidOfValue(Line value, char *digits, size_t size) {
  value = Unquoted(value);
  if (value.length >= 2 && value.text[0] == '9' && value.text[1] == '8') {
    char unswapped[kSwapRoom];
    return Unswapped(value, unswapped, sizeof unswapped) &&
           KeepIccid(unswapped, value.length, digits, size);
  }
  return KeepIccid(value.text, value.length, digits, size);
}

// The prefixes the makers answer their card commands with.
constexpr const char *kCardPrefixes[] = {
    "+QCCID", "+ICCID", "+CICCID", "^ICCID", "+CCID", "ICCID", "#CCID"};

}  // namespace

bool ReplyHasFinalResult(const char *reply) {
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return true;
  }
  return false;
}

bool ReplyHasAnswer(const char *reply, const char *command) {
  Line line{};
  while (NextLine(&reply, &line)) {
    if (!IsEcho(line, command)) return true;
  }
  return false;
}

bool TakeIdentity(const char *reply, const char *command, char *field,
                  size_t fieldSize) {
  char name[16];
  CommandName(command, name, sizeof name);
  // The V.250 command of the same answer: +GMI for +CGMI.
  char older[sizeof name] = "";
  if (std::strncmp(name, "+CG", 3) == 0) {
    older[0] = '+';
    std::memcpy(older + 1, name + 2, std::strlen(name + 2) + 1);
  }
  static const char *const kLabels[] = {"Manufacturer", "Model", "Revision"};
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return false;
    if (IsEcho(line, command)) continue;
    Line value{};
    if (ValueAfter(line, name, &value) || ValueAfter(line, older, &value)) {
      value = Unquoted(value);
      if (value.length == 0) return false;
      Store(value, field, fieldSize);
      return true;
    }
    if (IsOtherLine(line)) continue;
    value = line;
    for (const char *label : kLabels) {
      Line after{};
      if (ValueAfter(line, label, &after)) value = after;
    }
    value = Unquoted(value);
    if (value.length == 0) continue;
    Store(value, field, fieldSize);
    return true;
  }
  return false;
}

bool TakeDigits(const char *reply, const char *command, size_t least,
                size_t most, char *field, size_t fieldSize) {
  char name[16];
  CommandName(command, name, sizeof name);
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return false;
    if (IsEcho(line, command)) continue;
    Line value{};
    if (!ValueAfter(line, name, &value) && !ValueAfter(line, "IMEI", &value)) {
      if (IsOtherLine(line)) continue;
      value = line;
    }
    value = Unquoted(value);
    bool digits = value.length >= least && value.length <= most &&
                  value.length < fieldSize;
    for (size_t i = 0; i < value.length && digits; i++) {
      digits = IsDigit(value.text[i]);
    }
    if (digits) {
      Store(value, field, fieldSize);
      return true;
    }
  }
  return false;
}

SimState TakeSimState(const char *reply) {
  Line line{};
  while (NextLine(&reply, &line)) {
    Line value{};
    if (ValueAfter(line, "+CPIN", &value)) {
      const SimState state = StateOfCode(Unquoted(value));
      if (state != SimState::kNotGiven) return state;
      continue;
    }
    if (ValueAfter(line, "+CME ERROR", &value)) return StateOfCmeError(value);
    if (IsFinal(line)) break;
    // The code alone, as some modems give it without its prefix.
    const SimState state = StateOfCode(line);
    if (state != SimState::kNotGiven) return state;
  }
  return SimState::kNotGiven;
}

Registration TakeRegistration(const char *reply, const char *command) {
  char name[16];
  CommandName(command, name, sizeof name);
  Registration unsolicited{};
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) break;
    if (IsEcho(line, command)) continue;
    Line values{};
    if (!ValueAfter(line, name, &values)) {
      if (!IsBareValues(line)) continue;
      values = line;
    }
    const Fields fields = SplitFields(values);
    long first = 0;
    long second = 0;
    if (fields.count == 0 || fields.quoted[0] ||
        !IsNumber(fields.field[0], &first)) {
      continue;
    }
    // The answer to the read command: <n>, then <stat>, both bare numbers.
    if (fields.count >= 2 && !fields.quoted[1] &&
        IsNumber(fields.field[1], &second)) {
      return RegistrationOf(fields, 1);
    }
    // An unsolicited line: <stat> alone, or with its area and cell, quoted.
    if (unsolicited.state == RegistrationState::kNotGiven &&
        (fields.count == 1 || fields.quoted[1])) {
      unsolicited = RegistrationOf(fields, 0);
    }
  }
  return unsolicited;
}

bool TakeOperator(const char *reply, char *field, size_t fieldSize) {
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return false;
    Line values{};
    if (!ValueAfter(line, "+COPS", &values)) {
      if (!IsBareValues(line)) continue;
      values = line;
    }
    const Fields fields = SplitFields(values);
    long mode = 0;
    if (fields.count == 0 || !IsNumber(fields.field[0], &mode)) continue;
    if (fields.count < 3 || fields.field[2].length == 0) return false;
    Store(fields.field[2], field, fieldSize);
    return true;
  }
  return false;
}

bool TakeMakerCardNumber(const char *reply, char *digits, size_t size) {
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return false;
    Line value{};
    bool prefixed = false;
    for (const char *prefix : kCardPrefixes) {
      if (!prefixed && ValueAfter(line, prefix, &value)) prefixed = true;
    }
    if (!prefixed) value = line;
    if (IccidOfValue(value, digits, size)) return true;
  }
  return false;
}

bool TakeSimFileCardNumber(const char *reply, char *digits, size_t size) {
  Line line{};
  while (NextLine(&reply, &line)) {
    if (IsFinal(line)) return false;
    Line values{};
    if (!ValueAfter(line, "+CRSM", &values)) {
      if (!IsBareValues(line)) continue;
      values = line;
    }
    const Fields fields = SplitFields(values);
    long sw1 = 0;
    if (fields.count < 3 || !IsNumber(fields.field[0], &sw1)) continue;
    if (sw1 != 144 && sw1 != 145) return false;
    char unswapped[kSwapRoom];
    const Line &data = fields.field[2];
    return Unswapped(data, unswapped, sizeof unswapped) &&
           KeepIccid(unswapped, data.length, digits, size);
  }
  return false;
}
