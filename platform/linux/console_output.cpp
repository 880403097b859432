// The tool prints GBK. A Linux terminal nearly always takes UTF-8 and would
// show those bytes as garbage, so at start-up stdout is replaced by a stream
// that converts GBK to UTF-8 on its way to fd 1, unless the locale names a
// GB charset (then the terminal reads GBK itself). The C and POSIX locales,
// or no locale at all (cron, `env -i`, many containers and ssh sessions),
// are almost never what the user chose, so they convert too. Each Chinese
// character is two GBK bytes and two columns on screen either way, so the
// table's byte-counted columns stay aligned.
//
// SMSPROBE_NO_CONVERT in the environment turns the conversion off, so that
// the raw GBK bytes can be looked at.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/console_output.h"
#include "platform/linux/gbk_utf8.h"

namespace {

// The locale in force for character types, by the usual precedence: the
// first of LC_ALL, LC_CTYPE, LANG that is set and not empty.
const char *CharacterLocale() {
  const char *const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

bool NameIs(const char *text, size_t length, const char *name) {
  return length == strlen(name) && memcmp(text, name, length) == 0;
}

// Compares a charset name with one of the GB names written in upper case
// without punctuation: "gb18030", "GB-18030" and "GB_18030" all match
// "GB18030", "euc-cn" and "eucCN" match "EUCCN".
bool CharsetIs(const char *charset, size_t length, const char *name) {
  const char *n = name;
  for (size_t i = 0; i < length; i++) {
    if (charset[i] == '-' || charset[i] == '_') continue;
    if (*n == '\0' || toupper(static_cast<unsigned char>(charset[i])) != *n) {
      return false;
    }
    n++;
  }
  return *n == '\0';
}

// Whether a locale name (language[_territory][.charset][@modifier]) names
// a GB charset. With no charset the territory's default counts: glibc's
// zh_CN and zh_SG are GB2312.
bool NamesGbCharset(const char *locale) {
  const size_t nameEnd = strcspn(locale, "@");
  const size_t dot = strcspn(locale, ".@");
  if (dot == nameEnd) {
    return NameIs(locale, dot, "zh_CN") || NameIs(locale, dot, "zh_SG");
  }
  const char *charset = locale + dot + 1;
  const size_t length = nameEnd - dot - 1;
  const char *const gbNames[] = {"GBK", "GB2312", "GB18030", "EUCCN"};
  for (const char *name : gbNames) {
    if (CharsetIs(charset, length, name)) return true;
  }
  return false;
}

bool WriteFully(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Lives for the whole process and is never destroyed: stdio flushes the
// stream at exit, after static destructors have already run.
GbkToUtf8 *Converter = nullptr;

ssize_t WriteConverted(void *, const char *data, size_t size) {
  constexpr size_t kChunk = 512;
  char out[kChunk * GbkToUtf8::kMaxOutputPerByte];
  for (size_t done = 0; done < size;) {
    const size_t piece = size - done < kChunk ? size - done : kChunk;
    const size_t produced = Converter->Convert(data + done, piece, out);
    if (!WriteFully(STDOUT_FILENO, out, produced)) return -1;
    done += piece;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

// Called before main (program_life.h): the tool's code prints with printf
// and knows nothing of Linux, yet its first byte already goes through the
// converter.
void InstallOutputConverter() {
  if (getenv("SMSPROBE_NO_CONVERT") != nullptr) return;
  if (NamesGbCharset(CharacterLocale())) return;

  Converter = new GbkToUtf8();
  cookie_io_functions_t functions;
  std::memset(&functions, 0, sizeof functions);
  functions.write = WriteConverted;
  FILE *converted = fopencookie(nullptr, "w", functions);
  if (converted == nullptr) {
    delete Converter;
    Converter = nullptr;
    return;
  }
  // As stdout itself would be: by lines on a terminal, in blocks elsewhere.
  setvbuf(converted, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  // Nothing has been printed yet; what the original stream might hold
  // goes out first all the same.
  fflush(stdout);
  stdout = converted;
}
