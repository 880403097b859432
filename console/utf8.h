// Reading UTF-8 text one character at a time, as the JSON writer needs it:
// the well-formed sequences and nothing else. A text from a system (a
// device's strings, a process's name, a file name) may hold any bytes; a
// byte that is no part of a well-formed character is told apart here.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the well-formed UTF-8 sequence at text, with its code point
// in *codePoint; 0 for a byte that begins none (a stray trail byte, an
// overlong form, a surrogate, beyond U+10FFFF, a sequence cut short by the
// text's terminator or by any other byte).
size_t DecodeUtf8(const unsigned char *text, uint32_t *codePoint);
