// A modem's reply to one command, and the value the table shows from it.
//
// A reply is exactly the bytes of the read that followed the command, handled
// as text up to its end or its first zero byte. Keywords are found anywhere
// in that text, case and all, the modem's echo of the command included.
#pragma once

#include <cstddef>
#include <cstdint>

// Terminates the reply held in the first `count` bytes of `area` (which has
// room for count + 1) and returns it as text.
const char *ReplyText(char *area, uint32_t count);

bool ReplyContains(const char *reply, const char *keyword);

// Copies [begin, begin + length) into field (fieldSize bytes, terminated),
// cut to fit, with every byte that is not printable ASCII stored as '?'
// (PrintableByte, platform/printable_byte.h): the rule of every value the
// tool keeps from a device.
void StoreValue(const char *begin, size_t length, char *field,
                size_t fieldSize);

// The lines that answer a command, beside the one that begins with its reply
// prefix.
enum class ValueLine {
  kPrefixed,          // that line alone (the signal's "+CSQ:")
  kPrefixedOrDigits,  // or a line of digits alone, a card number given bare
};

// Where a value lies in its reply: `length` bytes of the reply's text from
// `begin`, before any cut to a field, and whether a line end follows them
// in the reply. A value that runs to the end of the text may be cut short:
// the read ended before its line did.
struct ReplyValue {
  const char *begin;
  size_t length;
  bool lineEnded;
};

// Takes the value of a reply into field (fieldSize bytes, terminated), from
// the first of these that the reply holds:
//  - the first line that begins with the command's reply prefix, its name
//    and a colon ("+CCID:" for "AT+CCID\r"): from that colon (the colon
//    included) up to the next carriage return, or to the end of the text
//    when no carriage return follows;
//  - with kPrefixedOrDigits, the first line of digits alone, more than the
//    three of a numeric result code (a trailing filler F allowed);
//  - the first colon of the reply, in the same way: so a line that came
//    unasked ahead of the answer (+CPIN: READY, ^RSSI:99, RING with its
//    +CLIP:) gives the value only when no line of the answer's own does;
//  - with no colon, the reply's first line that is not empty, not the echo
//    of `command` (sent with its carriage return), not "OK", and that holds
//    no space and at least one digit (words such as "COMMAND NOT SUPPORT" or
//    an unsolicited "RING" are no value);
// cut to fit the field, with every byte that is not printable ASCII stored as
// '?'. Where the value lay goes to *value, unless value is null. Returns
// false, leaving field and *value alone, when the reply holds no value.
bool TakeValue(const char *reply, const char *command, ValueLine lines,
               char *field, size_t fieldSize, ReplyValue *value);

// The card's number in a card value (": 89860012345678901234", quoted, or
// bare): its digits into `digits` (size bytes, terminated), with the colon,
// blanks and quotes around them taken off and a trailing filler F dropped;
// "" when the value holds anything else. Returns true when those digits are
// the reply's whole number: a line end follows the value, and every digit
// fitted in `digits`.
bool CardDigits(const ReplyValue &value, char *digits, size_t size);

// The signal's quality in a signal value (": 17,99", as +CSQ gives it):
// its RSSI and BER, each one to three digits, with the colon and blanks
// around them. Returns false, leaving *rssi and *ber alone, when the value
// is anything else.
bool SignalQuality(const ReplyValue &value, int *rssi, int *ber);
