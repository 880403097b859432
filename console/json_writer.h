// The JSON writer's pieces, each printed to standard output (printf) as it
// is called, by the program's own thread. Each writes one key or one
// value; the caller writes the braces, the brackets and the ", " between
// members itself.
//
// What it writes is ASCII: every character beyond it is a \u escape, so
// that its bytes pass unchanged through each platform's output converter,
// and every string is valid UTF-8 once read. No string holds a control
// character: each, and every byte of a text that is not well-formed UTF-8
// (console/utf8.h), is written as '?'.
#pragma once

// "key": , the key a name of the caller's own (lower case ASCII).
void PutKey(const char *key);
// A string from UTF-8 text; null for no text (nullptr).
void PutString(const char *text);
void PutNull();
void PutBool(bool value);
void PutNumber(long value);
