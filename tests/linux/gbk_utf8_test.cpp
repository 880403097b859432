#include "platform/posix/gbk_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Convert(GbkToUtf8 &converter, const std::string &in) {
  std::vector<char> out(in.size() * GbkToUtf8::kMaxOutputPerByte + 1);
  const size_t n = converter.Convert(in.data(), in.size(), out.data());
  return std::string(out.data(), n);
}

struct Case {
  const char *gbk;
  const char *utf8;
};

// Every Chinese text the tool prints, and what a UTF-8 terminal must get.
const Case kToolTexts[] = {
    {"Quellmar\xB6\xCC\xD0\xC5\xC9\xE8\xB1\xB8\xBC\xEC\xB2\xE2\xB9\xA4\xBE\xDF"
     "\n",
     "Quellmar短信设备检测工具\n"},
    {"\xB6\xCB\xBF\xDA\xBA\xC5", "端口号"},
    {"\xB6\xCB\xBF\xDA\xCB\xD9\xC2\xCA", "端口速率"},
    {"AT\xB1\xEA\xCA\xB6", "AT标识"},
    {"SMS\xBF\xA8\xBA\xC5", "SMS卡号"},
    {"\xD0\xC5\xBA\xC5\xC7\xBF\xB6\xC8", "信号强度"},
    {"\xB2\xBB\xBF\xC9\xD3\xC3\n", "不可用\n"},
    {"  \xBB\xD8\xB3\xB5\xBC\xFC\xCB\xA2\xD0\xC2   "
     "\xC8\xCE\xD2\xE2\xBC\xFC\xCD\xCB\xB3\xF6",
     "  回车键刷新   任意键退出"},
    {"\xB2\xBB"
     "AT",
     "不AT"},
    {"\xCE\xB4\xB6\xC1\xBF\xA8", "未读卡"},
    {"\xCE\xDE\xD0\xC5\xBA\xC5", "无信号"},
};

TEST(GbkToUtf8, ToolTextsConvertWithEitherLookup) {
  for (GbkToUtf8::Lookup lookup :
       {GbkToUtf8::Lookup::kSystem, GbkToUtf8::Lookup::kBuiltIn}) {
    for (const Case &c : kToolTexts) {
      GbkToUtf8 converter(lookup);
      EXPECT_EQ(Convert(converter, c.gbk), c.utf8) << c.utf8;
      // No lead byte is left waiting: one would take this byte as its trail.
      EXPECT_EQ(Convert(converter, "A"), "A") << c.utf8;
    }
  }
}

TEST(GbkToUtf8, CharacterSplitAcrossWritesConvertsOnce) {
  GbkToUtf8 converter;
  // Each lead byte waits for its trail in the next write.
  EXPECT_EQ(Convert(converter, "a\xB6"), "a");
  EXPECT_EQ(Convert(converter, "\xCB\xBF"), "端");
  EXPECT_EQ(Convert(converter,
                    "\xDA"
                    "b"),
            "口b");
  EXPECT_EQ(Convert(converter, "A"), "A");
}

TEST(GbkToUtf8, AsciiAndBadBytes) {
  const Case cases[] = {
      {"OK\r\n\t 115200 :17,99", "OK\r\n\t 115200 :17,99"},
      {"\x80"
       "a",
       "?a"},  // no GBK character starts with 0x80
      {"\xFF"
       "a",
       "?a"},
      {"\xB6\n", "?\n"},  // lead without trail: the LF survives
      {"\xB6\xFF"
       "a",
       "??a"},  // 0xFF is neither trail nor lead
      {"\xB6\x7F"
       "a",
       "?\x7F"
       "a"},  // 0x7F is no trail byte
      {"\xA2\xA0"
       "a",
       "?a"},  // a well-formed pair with no character
  };
  for (const Case &c : cases) {
    GbkToUtf8 converter;
    EXPECT_EQ(Convert(converter, c.gbk), c.utf8) << c.utf8;
  }
}

TEST(GbkToUtf8, BuiltInTableGivesQuestionMarkForOtherCharacters) {
  GbkToUtf8 converter(GbkToUtf8::Lookup::kBuiltIn);
  EXPECT_EQ(Convert(converter,
                    "\xC4\xE3"
                    "a"),
            "?a");  // 你: not the tool's
}

}  // namespace
