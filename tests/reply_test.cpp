// Reading a modem's reply: keywords, and the value the table shows.
#include "probe/reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct ValueCase {
  const char *name;
  std::string reply;  // the bytes read, zero bytes included
  const char *command;
  size_t fieldSize;
  bool taken;
  std::string value;
};

const ValueCase kValueCases[] = {
    {"card line with echo",
     "AT+CCID\r\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n", "AT+CCID\r", 25,
     true, ": 89860012345678901234"},
    {"signal line", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", "AT+CSQ\r", 12, true,
     ": 17,99"},
    {"value begins at the first colon", "\r\n^RSSI:99\r\n+CSQ: 17,99\r\n",
     "AT+CSQ\r", 12, true, ":99"},
    {"colon with no carriage return after it", "+CSQ: 17,99", "AT+CSQ\r", 12,
     true, ": 17,99"},
    {"a line feed does not end the value", "+CSQ: 1\n7\r", "AT+CSQ\r", 12, true,
     ": 1?7"},
    {"error with a colon is a value", "\r\n+CME ERROR: 10\r\n", "AT+CSQ\r", 12,
     true, ": 10"},
    {"bare digits after the echo",
     "AT+CCID\r\r\n89860012345678901234\r\n\r\nOK\r\n", "AT+CCID\r", 25, true,
     "89860012345678901234"},
    {"bare digits without echo", "\r\n8986001234567890123F\r\n\r\nOK\r\n",
     "AT+CCID\r", 25, true, "8986001234567890123F"},
    {"nothing but echo and OK", "AT+CSQ\r\r\nOK\r\n", "AT+CSQ\r", 12, false,
     ""},
    {"empty reply", "", "AT+CSQ\r", 12, false, ""},
    // With no colon a value is one word with a digit in it; words are an
    // answer, not a value.
    {"a plain error line is no value", "\r\nERROR\r\n", "AT+CSQ\r", 12, false,
     ""},
    {"a refusal word alone after the echo",
     "AT+CCID\r\r\nCOMMAND NOT SUPPORT\r\n", "AT+CCID\r", 25, false, ""},
    {"a refusal word without echo", "\r\nCOMMAND NOT SUPPORT\r\n", "AT+CCID\r",
     25, false, ""},
    {"a refusal word with a number in it", "\r\nNOT SUPPORT 2\r\n", "AT+CCID\r",
     25, false, ""},
    {"a single word without a digit", "AT+CCID\r\r\nRING\r\n\r\nOK\r\n",
     "AT+CCID\r", 25, false, ""},
    {"an unsolicited RING before bare digits",
     "AT+CCID\r\r\nRING\r\n\r\n89860012345678901234\r\n\r\nOK\r\n", "AT+CCID\r",
     25, true, "89860012345678901234"},
    {"a refusal before bare digits",
     "\r\nCOMMAND NOT SUPPORT\r\n8986001234567890123F\r\n", "AT+CCID\r", 25,
     true, "8986001234567890123F"},
    {"an ESN in hex", "\r\n0x80A1B2C3\r\n\r\nOK\r\n", "AT+CCID\r", 25, true,
     "0x80A1B2C3"},
    {"a bare value with no line end after it", "AT+CSQ\r\r\n17,99", "AT+CSQ\r",
     12, true, "17,99"},
    {"cut to the card field", "+CCID: " + std::string(60, '8') + "\r\n",
     "AT+CCID\r", 25, true, ": " + std::string(22, '8')},
    {"cut to the signal field", "+CSQ: 17,99,12345\r\n", "AT+CSQ\r", 12, true,
     ": 17,99,123"},
    {"control bytes and escapes neutralised",
     std::string("+CCID: 89\x1b[2J\a\x01\xB2\xBB\x7F"
                 "1\r\n"),
     "AT+CCID\r", 25, true, ": 89?[2J?????1"},
    {"the text ends at a zero byte", std::string("\r\n\0+CSQ: 17,99\r\n", 16),
     "AT+CSQ\r", 12, false, ""},
};

TEST(ReplyTest, TakeValue) {
  for (const ValueCase &c : kValueCases) {
    char area[129];
    ASSERT_LE(c.reply.size(), 128u) << c.name;
    std::memcpy(area, c.reply.data(), c.reply.size());
    const char *text = ReplyText(area, static_cast<uint32_t>(c.reply.size()));
    char field[32];
    std::memset(field, '#', sizeof field);
    field[sizeof field - 1] = '\0';
    const bool taken = TakeValue(text, c.command, field, c.fieldSize);
    EXPECT_EQ(taken, c.taken) << c.name;
    if (taken) {
      EXPECT_EQ(std::string(field), c.value) << c.name;
      EXPECT_LT(std::strlen(field), c.fieldSize) << c.name;
      EXPECT_EQ(field[c.fieldSize], '#') << c.name << ": wrote past the field";
    } else {
      EXPECT_EQ(field[0], '#') << c.name << ": field changed without a value";
    }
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
