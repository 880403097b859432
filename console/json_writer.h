// The JSON document's primitives (console/json_document.cpp), for the
// modules that write part of a record (console/json_details.cpp).
#pragma once

// A string from UTF-8 text, as ASCII with \u escapes; null for no text. A
// byte that is not part of a well-formed character, and every control
// character, is written as '?'.
void PutString(const char *text);
// "key": and a blank, before its value.
void PutKey(const char *key);
