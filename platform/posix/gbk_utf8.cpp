#include "platform/posix/gbk_utf8.h"

#include <cstdint>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

struct GbkChar {
  uint16_t gbk;  // lead byte << 8 | trail byte
  uint16_t codePoint;
};

// The Chinese characters of the tool's own texts, sorted by GBK code, for a
// system without the C library's GBK module.
constexpr GbkChar kToolChars[] = {
    {0xB1B8, 0x5907},  // 备
    {0xB1EA, 0x6807},  // 标
    {0xB2BB, 0x4E0D},  // 不
    {0xB2E2, 0x6D4B},  // 测
    {0xB3B5, 0x8F66},  // 车
    {0xB3F6, 0x51FA},  // 出
    {0xB6C1, 0x8BFB},  // 读
    {0xB6C8, 0x5EA6},  // 度
    {0xB6CB, 0x7AEF},  // 端
    {0xB6CC, 0x77ED},  // 短
    {0xB9A4, 0x5DE5},  // 工
    {0xBAC5, 0x53F7},  // 号
    {0xBBD8, 0x56DE},  // 回
    {0xBCEC, 0x68C0},  // 检
    {0xBCFC, 0x952E},  // 键
    {0xBEDF, 0x5177},  // 具
    {0xBFA8, 0x5361},  // 卡
    {0xBFC9, 0x53EF},  // 可
    {0xBFDA, 0x53E3},  // 口
    {0xC2CA, 0x7387},  // 率
    {0xC7BF, 0x5F3A},  // 强
    {0xC8CE, 0x4EFB},  // 任
    {0xC9E8, 0x8BBE},  // 设
    {0xCAB6, 0x8BC6},  // 识
    {0xCBA2, 0x5237},  // 刷
    {0xCBD9, 0x901F},  // 速
    {0xCDCB, 0x9000},  // 退
    {0xCEB4, 0x672A},  // 未
    {0xCEDE, 0x65E0},  // 无
    {0xD0C2, 0x65B0},  // 新
    {0xD0C5, 0x4FE1},  // 信
    {0xD2E2, 0x610F},  // 意
    {0xD3C3, 0x7528},  // 用
};

// The code point of a pair in the built-in table, or 0.
unsigned BuiltInCodePoint(unsigned char lead, unsigned char trail) {
  const unsigned code = static_cast<unsigned>(lead) << 8 | trail;
  size_t low = 0;
  size_t high = sizeof kToolChars / sizeof kToolChars[0];
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (kToolChars[middle].gbk == code) return kToolChars[middle].codePoint;
    if (kToolChars[middle].gbk < code) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return 0;
}

// Every code point of the table is at least U+0800: three bytes of UTF-8.
size_t EncodeThreeByteUtf8(unsigned codePoint, char *out) {
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}

}  // namespace

// SMSPROBE_NO_ICONV (the static builds): the C library's converter is left
// out, since a static glibc's iconv loads gconv modules at run time, which
// must be of the very glibc it was built with and are missing on most
// systems a static binary is for; every pair goes through the table.
GbkToUtf8::GbkToUtf8(Lookup lookup) : system_(kNoConverter), pendingLead_(-1) {
#ifndef SMSPROBE_NO_ICONV
  if (lookup == Lookup::kSystem) system_ = iconv_open("UTF-8", "GBK");
#else
  (void)lookup;
#endif
}

GbkToUtf8::~GbkToUtf8() {
#ifndef SMSPROBE_NO_ICONV
  if (system_ != kNoConverter) iconv_close(system_);
#endif
}

size_t GbkToUtf8::EmitPair(unsigned char lead, unsigned char trail, char *out) {
#ifndef SMSPROBE_NO_ICONV
  if (system_ != kNoConverter) {
    char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char *in = pair;
    size_t inLeft = sizeof pair;
    char *next = out;
    size_t outLeft = kMaxOutputPerByte;
    if (iconv(system_, &in, &inLeft, &next, &outLeft) !=
            static_cast<size_t>(-1) &&
        inLeft == 0) {
      return static_cast<size_t>(next - out);
    }
    // An unassigned pair: back to the initial state for the next one.
    iconv(system_, nullptr, nullptr, nullptr, nullptr);
    out[0] = '?';
    return 1;
  }
#endif
  const unsigned codePoint = BuiltInCodePoint(lead, trail);
  if (codePoint == 0) {
    out[0] = '?';
    return 1;
  }
  return EncodeThreeByteUtf8(codePoint, out);
}

size_t GbkToUtf8::Convert(const char *in, size_t size, char *out) {
  size_t written = 0;
  for (size_t i = 0; i < size; i++) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (pendingLead_ >= 0) {
      const unsigned char lead = static_cast<unsigned char>(pendingLead_);
      pendingLead_ = -1;
      if (IsTrailByte(b)) {
        written += EmitPair(lead, b, out + written);
        continue;
      }
      // The lead byte had no trail: it alone is the bad character, and this
      // byte starts afresh (a line feed after it must not be lost).
      out[written++] = '?';
    }
    if (b < 0x80) {
      out[written++] = static_cast<char>(b);
    } else if (IsLeadByte(b)) {
      pendingLead_ = b;
    } else {
      out[written++] = '?';  // 0x80 and 0xFF begin no GBK character
    }
  }
  return written;
}
