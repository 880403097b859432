// Reading a modem's reply: keywords, and the value the table shows.
#include "probe/reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The two replies a value is taken from, each with its command, the lines
// that answer it and its field's size, as the probe takes them.
enum class Query { kCard, kSignal };

struct QueryRule {
  const char *command;
  ValueLine lines;
  size_t fieldSize;  // cardNo, signal
};

QueryRule RuleOf(Query query) {
  return query == Query::kCard
             ? QueryRule{"AT+CCID\r", ValueLine::kPrefixedOrDigits, 25}
             : QueryRule{"AT+CSQ\r", ValueLine::kPrefixed, 12};
}

struct ValueCase {
  const char *name;
  std::string reply;  // the bytes read, zero bytes included
  Query query;
  bool taken;
  std::string value;
};

constexpr Query kCard = Query::kCard;
constexpr Query kSignal = Query::kSignal;

const ValueCase kValueCases[] = {
    {"card line with echo",
     "AT+CCID\r\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n", kCard, true,
     ": 89860012345678901234"},
    {"signal line", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", kSignal, true, ": 17,99"},
    {"colon with no carriage return after it", "+CSQ: 17,99", kSignal, true,
     ": 17,99"},
    {"a line feed does not end the value", "+CSQ: 1\n7\r", kSignal, true,
     ": 1?7"},
    // Lines that come unasked ahead of the answer: the value is on the line
    // that begins with the command's own prefix, echo or none.
    {"an unsolicited line before the card line",
     "AT+CCID\r\r\n+CPIN: READY\r\n\r\n+CCID: 89860012345678901234\r\n\r\nOK"
     "\r\n",
     kCard, true, ": 89860012345678901234"},
    {"an unsolicited line before the card line, no echo",
     "\r\n+CPIN: READY\r\n\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n", kCard,
     true, ": 89860012345678901234"},
    {"an unsolicited line before the signal line",
     "AT+CSQ\r\r\n^RSSI:99\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n", kSignal, true,
     ": 17,99"},
    {"an unsolicited line before the signal line, no echo",
     "\r\n^RSSI:99\r\n+CSQ: 17,99\r\n", kSignal, true, ": 17,99"},
    {"RING with its caller line before the signal line",
     "\r\nRING\r\n\r\n+CLIP: \"+4930123\",145\r\n\r\n+CSQ: 17,99\r\n", kSignal,
     true, ": 17,99"},
    {"an unsolicited line ending in a line feed alone",
     "\r\n+CPIN: READY\n+CSQ: 17,99\r\n", kSignal, true, ": 17,99"},
    {"the card line cut by the read after an unsolicited line",
     "\r\n+CPIN: READY\r\n\r\n+CCID: 8986001234", kCard, true, ": 8986001234"},
    {"a longer name is not the command's prefix",
     "\r\n+CSQN: 5\r\n+CSQ: 17,99\r\n", kSignal, true, ": 17,99"},
    {"the prefix counts at the start of a line only",
     "\r\n^X: +CSQ: 5\r\n+CSQ: 17,99\r\n", kSignal, true, ": 17,99"},
    {"the first line with the prefix", "\r\n+CSQ: 17,99\r\n+CSQ: 5,0\r\n",
     kSignal, true, ": 17,99"},
    // The card's number given bare is the card query's own line too.
    {"bare digits after an unsolicited line",
     "AT+CCID\r\r\n+CPIN: READY\r\n\r\n89860012345678901234\r\n\r\nOK\r\n",
     kCard, true, "89860012345678901234"},
    {"bare digits and F after an unsolicited line, no echo",
     "\r\n+CPIN: READY\r\n8986001234567890123F\r\n\r\nOK\r\n", kCard, true,
     "8986001234567890123F"},
    {"the prefixed line before bare digits",
     "\r\n+CPIN: READY\r\n12345\r\n+CCID: 89860012345678901234\r\n", kCard,
     true, ": 89860012345678901234"},
    {"a numeric result code is no card number: the first colon's",
     "\r\n^ICCID: 89860012345678901234\r\n0\r", kCard, true,
     ": 89860012345678901234"},
    {"four digits are a card line", "\r\n+CPIN: READY\r\n1234\r\n", kCard, true,
     "1234"},
    {"a digits line is no signal: the first colon's", "\r\n^RSSI:99\r\n17\r\n",
     kSignal, true, ":99"},
    // With no line of the answer's own, the first colon, whatever its line.
    {"no prefixed line: the first colon",
     "\r\n^ICCID: 89860012345678901234\r\n", kCard, true,
     ": 89860012345678901234"},
    {"no prefixed line after an unsolicited one: the first colon",
     "\r\n+CPIN: READY\r\n^ICCID: 89860012345678901234\r\n", kCard, true,
     ": READY"},
    {"error with a colon is a value", "\r\n+CME ERROR: 10\r\n", kSignal, true,
     ": 10"},
    {"bare digits after the echo",
     "AT+CCID\r\r\n89860012345678901234\r\n\r\nOK\r\n", kCard, true,
     "89860012345678901234"},
    {"bare digits without echo", "\r\n8986001234567890123F\r\n\r\nOK\r\n",
     kCard, true, "8986001234567890123F"},
    {"nothing but echo and OK", "AT+CSQ\r\r\nOK\r\n", kSignal, false, ""},
    {"empty reply", "", kSignal, false, ""},
    // With no colon a value is one word with a digit in it; words are an
    // answer, not a value.
    {"a plain error line is no value", "\r\nERROR\r\n", kSignal, false, ""},
    {"a refusal word alone after the echo",
     "AT+CCID\r\r\nCOMMAND NOT SUPPORT\r\n", kCard, false, ""},
    {"a refusal word without echo", "\r\nCOMMAND NOT SUPPORT\r\n", kCard, false,
     ""},
    {"a refusal word with a number in it", "\r\nNOT SUPPORT 2\r\n", kCard,
     false, ""},
    {"a single word without a digit", "AT+CCID\r\r\nRING\r\n\r\nOK\r\n", kCard,
     false, ""},
    {"an unsolicited RING before bare digits",
     "AT+CCID\r\r\nRING\r\n\r\n89860012345678901234\r\n\r\nOK\r\n", kCard, true,
     "89860012345678901234"},
    {"a refusal before bare digits",
     "\r\nCOMMAND NOT SUPPORT\r\n8986001234567890123F\r\n", kCard, true,
     "8986001234567890123F"},
    {"an ESN in hex", "\r\n0x80A1B2C3\r\n\r\nOK\r\n", kCard, true,
     "0x80A1B2C3"},
    {"a bare value with no line end after it", "AT+CSQ\r\r\n17,99", kSignal,
     true, "17,99"},
    {"cut to the card field", "+CCID: " + std::string(60, '8') + "\r\n", kCard,
     true, ": " + std::string(22, '8')},
    {"cut to the signal field", "+CSQ: 17,99,12345\r\n", kSignal, true,
     ": 17,99,123"},
    {"control bytes and escapes neutralised",
     std::string("+CCID: 89\x1b[2J\a\x01\xB2\xBB\x7F"
                 "1\r\n"),
     kCard, true, ": 89?[2J?????1"},
    {"the text ends at a zero byte", std::string("\r\n\0+CSQ: 17,99\r\n", 16),
     kSignal, false, ""},
    {"a prefixed line after a zero byte is not seen",
     std::string("\r\n^RSSI:99\r\n\0+CSQ: 17,99\r\n", 26), kSignal, true,
     ":99"},
};

TEST(ReplyTest, TakeValue) {
  for (const ValueCase &c : kValueCases) {
    const QueryRule rule = RuleOf(c.query);
    char area[129];
    ASSERT_LE(c.reply.size(), 128u) << c.name;
    std::memcpy(area, c.reply.data(), c.reply.size());
    const char *text = ReplyText(area, static_cast<uint32_t>(c.reply.size()));
    char field[32];
    std::memset(field, '#', sizeof field);
    field[sizeof field - 1] = '\0';
    ReplyValue where{nullptr, 0, false};
    const bool taken = TakeValue(text, rule.command, rule.lines, field,
                                 rule.fieldSize, &where);
    EXPECT_EQ(taken, c.taken) << c.name;
    if (taken) {
      EXPECT_EQ(std::string(field), c.value) << c.name;
      EXPECT_LT(std::strlen(field), rule.fieldSize) << c.name;
      EXPECT_EQ(field[rule.fieldSize], '#')
          << c.name << ": wrote past the field";
      // Where the value lay: inside the reply's text, as long as the field
      // shows it or longer.
      EXPECT_GE(where.begin, text) << c.name;
      EXPECT_LE(where.begin + where.length, text + std::strlen(text)) << c.name;
      EXPECT_EQ(std::strlen(field), std::min(where.length, rule.fieldSize - 1))
          << c.name;
    } else {
      EXPECT_EQ(field[0], '#') << c.name << ": field changed without a value";
      EXPECT_EQ(where.begin, nullptr) << c.name;
    }
  }
}

// The card's number in the value the card query gave: its digits, and
// whether they are the reply's whole number, none cut off by the read (no
// line end after them) or by the room for them.
struct DigitsCase {
  const char *name;
  std::string reply;
  size_t room;  // bytes for the digits and their terminator
  const char *digits;
  bool whole;
};

const DigitsCase kDigitsCases[] = {
    {"20 digits", "\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n", 23,
     "89860012345678901234", true},
    {"19 digits and the filler F", "\r\n+CCID: 8986001234567890123F\r\n", 23,
     "8986001234567890123", true},
    {"quoted", "\r\n+CCID: \"89860012345678901234\"\r\n", 23,
     "89860012345678901234", true},
    {"bare, after an unsolicited line",
     "\r\n+CPIN: READY\r\n89860012345678901234\r\n", 23, "89860012345678901234",
     true},
    {"bare, ended by a line feed alone", "\r\n89860012345678901234\n", 23,
     "89860012345678901234", true},
    {"22 digits fill the room", "\r\n+CCID: 8986001234567890123456\r\n", 23,
     "8986001234567890123456", true},
    {"23 digits: one more than the room",
     "\r\n+CCID: 89860012345678901234567\r\n", 23, "8986001234567890123456",
     false},
    {"40 digits", "\r\n+CCID: " + std::string(40, '7') + "\r\n", 23,
     "7777777777777777777777", false},
    {"the read ended in the number", "\r\n+CCID: 8986001234", 23, "8986001234",
     false},
    {"the read ended after all 20 digits, before the line end",
     "\r\n+CCID: 89860012345678901234", 23, "89860012345678901234", false},
    {"bare, the read ended in the number", "\r\n8986001234", 23, "8986001234",
     false},
    {"not digits", "\r\n+CCID: 8986\x1b[2J0012345678\r\n", 23, "", false},
    {"an ESN in hex", "\r\n0x80A1B2C3\r\n", 23, "", false},
    {"a colon and nothing else", "\r\n+CCID:\r\n", 23, "", false},
    {"the filler alone", "\r\n+CCID: F\r\n", 23, "", false},
};

TEST(ReplyTest, CardDigits) {
  for (const DigitsCase &c : kDigitsCases) {
    char area[129];
    ASSERT_LE(c.reply.size(), 128u) << c.name;
    std::memcpy(area, c.reply.data(), c.reply.size());
    const char *text = ReplyText(area, static_cast<uint32_t>(c.reply.size()));
    char field[25];
    ReplyValue value{nullptr, 0, false};
    ASSERT_TRUE(TakeValue(text, "AT+CCID\r", ValueLine::kPrefixedOrDigits,
                          field, sizeof field, &value))
        << c.name;
    char digits[32];
    std::memset(digits, '#', sizeof digits);
    EXPECT_EQ(CardDigits(value, digits, c.room), c.whole) << c.name;
    EXPECT_EQ(std::string(digits), c.digits) << c.name;
    EXPECT_EQ(digits[c.room], '#') << c.name << ": wrote past the room";
  }
}

struct KeywordCase {
  std::string reply;
  const char *keyword;
  bool found;
};

const KeywordCase kKeywordCases[] = {
    {"AT\r\r\nOK\r\n", "OK", true},
    {"\r\nok\r\n", "OK", false},               // case counts
    {"AT+CCID\r\r\nERROR\r\n", "CCID", true},  // the echo counts
    {"AT+CCID\r\r\nERROR\r\n", "ERROR", true},
    {std::string("\r\n\0OK\r\n", 7), "OK", false},  // after a zero byte
    {"", "OK", false},
};

TEST(ReplyTest, KeywordsAreFoundInTheReplyText) {
  for (const KeywordCase &c : kKeywordCases) {
    char area[129];
    std::memcpy(area, c.reply.data(), c.reply.size());
    const char *text = ReplyText(area, static_cast<uint32_t>(c.reply.size()));
    EXPECT_EQ(ReplyContains(text, c.keyword), c.found)
        << "\"" << c.keyword << "\" in a reply of " << c.reply.size()
        << " bytes";
  }
}

TEST(ReplyTest, ReplyEndsAtItsOwnBytesNotAtOldOnes) {
  char area[129];
  std::memcpy(area, "\r\nOK\r\n", 6);
  // A later, shorter reply must not see what the area held before.
  EXPECT_FALSE(ReplyContains(ReplyText(area, 2), "OK"));
  EXPECT_FALSE(ReplyContains(ReplyText(area, 0), "OK"));
}

}  // namespace

namespace {

// The signal's RSSI and BER from its value, the reply's whole value rather
// than the part of it its cell holds.
struct QualityCase {
  const char *name;
  std::string reply;
  bool given;
  int rssi;
  int ber;
};

const QualityCase kQualityCases[] = {
    {"the usual answer", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", true, 17, 99},
    {"the least", "\r\n+CSQ: 0,0\r\n", true, 0, 0},
    {"three digits each", "\r\n+CSQ: 199,255\r\n", true, 199, 255},
    {"blanks after each number", "\r\n+CSQ: 31,7   \r\n", true, 31, 7},
    {"blanks beyond the cell before the numbers", "\r\n+CSQ:         17,99\r\n",
     true, 17, 99},
    {"the read ended after the value", "\r\n+CSQ: 17,99", true, 17, 99},
    {"one number", "\r\n+CME ERROR: 10\r\n", false, 0, 0},
    {"four digits", "\r\n+CSQ: 1017,99\r\n", false, 0, 0},
    {"a blank before the comma", "\r\n+CSQ: 17 ,99\r\n", false, 0, 0},
    {"a third number", "\r\n+CSQ: 17,99,5\r\n", false, 0, 0},
    {"a word beyond the cell", "\r\n+CSQ: 17,99      dBm\r\n", false, 0, 0},
    {"a sign", "\r\n+CSQ: -1,99\r\n", false, 0, 0},
    {"no digits after the comma", "\r\n+CSQ: 17,\r\n", false, 0, 0},
};

TEST(ReplyTest, SignalQuality) {
  for (const QualityCase &c : kQualityCases) {
    SCOPED_TRACE(c.name);
    char area[129];
    ASSERT_LE(c.reply.size(), 128u);
    std::memcpy(area, c.reply.data(), c.reply.size());
    const char *text = ReplyText(area, static_cast<uint32_t>(c.reply.size()));
    char field[12];
    ReplyValue value{nullptr, 0, false};
    ASSERT_TRUE(TakeValue(text, "AT+CSQ\r", ValueLine::kPrefixed, field,
                          sizeof field, &value));
    int rssi = -7;
    int ber = -7;
    EXPECT_EQ(SignalQuality(value, &rssi, &ber), c.given);
    EXPECT_EQ(rssi, c.given ? c.rssi : -7);
    EXPECT_EQ(ber, c.given ? c.ber : -7);
  }
}

}  // namespace
