// GBK (code page 936) to UTF-8, as a stream: the tool prints GBK bytes, and a
// terminal in a UTF-8 locale needs UTF-8 to show them as Chinese.
//
// The converter keeps no more than one byte between calls: a lead byte whose
// trail byte is still to come, because stdio may split a character across
// two writes. ASCII passes through unchanged; a byte or pair that is no GBK
// character comes out as '?'.
#pragma once

#include <iconv.h>

#include <cstddef>

class GbkToUtf8 {
 public:
  // A GBK character (two bytes) is at most three bytes of UTF-8, and a held
  // lead byte may complete with the first byte of the next call, so one
  // input byte never yields more than this.
  static constexpr size_t kMaxOutputPerByte = 3;

  // Where the pairs are looked up: the C library's converter, falling back to
  // the built-in table when it is not installed; or the built-in table
  // alone, which covers every Chinese character the tool itself prints.
  enum class Lookup { kSystem, kBuiltIn };

  explicit GbkToUtf8(Lookup lookup = Lookup::kSystem);
  ~GbkToUtf8();
  GbkToUtf8(const GbkToUtf8 &) = delete;
  GbkToUtf8 &operator=(const GbkToUtf8 &) = delete;

  // Converts size bytes into out, which must have room for
  // kMaxOutputPerByte * size bytes, and returns the number of bytes written.
  size_t Convert(const char *in, size_t size, char *out);

 private:
  size_t EmitPair(unsigned char lead, unsigned char trail, char *out);

  // (iconv_t)-1 when the built-in table is used (always, in a build without
  // the C library's converter)
  [[maybe_unused]] iconv_t system_;
  int pendingLead_;  // the held lead byte, or -1
};
