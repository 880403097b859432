// The tool prints GBK. A Linux terminal in a UTF-8 locale would show those
// bytes as garbage, so at start-up, when the locale names UTF-8, stdout is
// replaced by a stream that converts GBK to UTF-8 on its way to fd 1. Each
// Chinese character is two GBK bytes and two columns on screen either way,
// so the table's byte-counted columns stay aligned.
//
// SMSPROBE_NO_CONVERT in the environment turns the conversion off, so that
// the raw GBK bytes can be looked at.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool NamesUtf8(const char *locale) {
  for (const char *p = locale; *p != '\0'; p++) {
    if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) {
      return true;
    }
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

__attribute__((constructor)) void InstallOutputConverter() {
  if (getenv("SMSPROBE_NO_CONVERT") != nullptr) return;
  if (!NamesUtf8(CharacterLocale())) return;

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

}  // namespace
