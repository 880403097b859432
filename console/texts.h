// Every fixed text the tool prints or stores, as GBK (code page 936) bytes.
// Each Chinese character is two bytes and takes two console columns, so the
// column widths, which count bytes, are also widths on screen.
// Adjacent literals keep a hex escape from swallowing a following letter.
#pragma once

#include <cstddef>

// Title: 24 spaces, "Quellmar", 短信设备检测工具 (SMS device detection tool).
constexpr char kTitleLine[] =
    "                        Quellmar"
    "\xB6\xCC\xD0\xC5\xC9\xE8\xB1\xB8\xBC\xEC\xB2\xE2\xB9\xA4\xBE\xDF\n";

// The rules, each kRuleWidth bytes of one character and a line feed: the
// equals rule under the title and above the prompt, the dash rule that opens
// each port's turn.
constexpr size_t kRuleWidth = 70;
struct RuleText {
  char bytes[kRuleWidth + 2];  // the rule, its line feed, the terminator
};
constexpr RuleText RuleOf(char c) {
  RuleText rule{};
  for (size_t i = 0; i < kRuleWidth; i++) rule.bytes[i] = c;
  rule.bytes[kRuleWidth] = '\n';
  return rule;
}
constexpr RuleText kEqualsRule = RuleOf('=');
constexpr RuleText kDashRule = RuleOf('-');

constexpr char kHeaderPort[] = "\xB6\xCB\xBF\xDA\xBA\xC5";          // 端口号
constexpr char kHeaderRate[] = "\xB6\xCB\xBF\xDA\xCB\xD9\xC2\xCA";  // 端口速率
constexpr char kHeaderAtFlag[] = "AT\xB1\xEA\xCA\xB6";              // AT标识
constexpr char kHeaderCardNo[] = "SMS\xBF\xA8\xBA\xC5";             // SMS卡号
constexpr char kHeaderSignal[] =
    "\xD0\xC5\xBA\xC5\xC7\xBF\xB6\xC8";  // 信号强度

constexpr char kUnavailable[] = "\xB2\xBB\xBF\xC9\xD3\xC3";  // 不可用

// Prompt: 20 spaces, 回车键刷新 (Enter refreshes), 3 spaces, 任意键退出
// (any key exits). No line feed of its own.
constexpr char kPrompt[] =
    "                    "
    "\xBB\xD8\xB3\xB5\xBC\xFC\xCB\xA2\xD0\xC2"
    "   "
    "\xC8\xCE\xD2\xE2\xBC\xFC\xCD\xCB\xB3\xF6";

// What the probe writes into a record.
constexpr char kAtOk[] = "OK";
// 不AT
constexpr char kNoAt[] =
    "\xB2\xBB"
    "AT";
constexpr char kCardNotRead[] = "\xCE\xB4\xB6\xC1\xBF\xA8";  // 未读卡
constexpr char kNoSignal[] = "\xCE\xDE\xD0\xC5\xBA\xC5";     // 无信号
