#include "console/json_writer.h"

#include <cstdint>
#include <cstdio>

#include "console/utf8.h"

namespace {

bool IsControl(uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

// One character of a string: ASCII as itself (quote and backslash escaped),
// anything beyond as \uXXXX, above U+FFFF as its surrogate pair.
void PutCodePoint(uint32_t codePoint) {
  if (codePoint == '"' || codePoint == '\\') {
    printf("\\%c", static_cast<char>(codePoint));
  } else if (codePoint < 0x80) {
    fputc(static_cast<int>(codePoint), stdout);
  } else if (codePoint < 0x10000) {
    printf("\\u%04x", static_cast<unsigned>(codePoint));
  } else {
    const uint32_t above = codePoint - 0x10000;
    printf("\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)),
           static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
  }
}

}  // namespace

void PutKey(const char *key) { printf("\"%s\": ", key); }

void PutString(const char *text) {
  if (text == nullptr) {
    PutNull();
    return;
  }
  fputc('"', stdout);
  const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
  while (*at != '\0') {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(at, &codePoint);
    if (length == 0 || IsControl(codePoint)) {
      fputc('?', stdout);
      at += 1;
    } else {
      PutCodePoint(codePoint);
      at += length;
    }
  }
  fputc('"', stdout);
}

void PutNull() { printf("null"); }

void PutBool(bool value) { printf("%s", value ? "true" : "false"); }

void PutNumber(long value) { printf("%ld", value); }
