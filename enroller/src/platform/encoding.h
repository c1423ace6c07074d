// Code-page conversion (system ANSI code page <-> UTF-8) and percent-encoding of form values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Converts a zero-terminated ANSI text to UTF-8 (through UTF-16, as one whole text).
// - source null: 0;
// - target null: the bytes the result needs, its terminating zero included;
// - target large enough: the result is written, zero included, and its size returned;
// - target too small, or the text cannot be converted: 0, and the target stays untouched.
int32_t AnsiToUtf8(const char* source, char* target, int32_t targetSize);

// The same from UTF-8 to the ANSI code page. Characters the code page lacks become the
// system's replacement character; invalid UTF-8 sequences are replaced, never read past.
int32_t Utf8ToAnsi(const char* source, char* target, int32_t targetSize);

// UTF-8 form of an ANSI text; "" for "" (no conversion is run) and when conversion fails.
std::string AnsiToUtf8String(const char* text);

// ANSI form of a UTF-8 text (as Utf8ToAnsi, up to its terminating zero). False, with `ansi`
// untouched, when the text cannot be converted; no memory for the result leaves as bad_alloc.
bool Utf8ToAnsiString(const char* text, std::string& ansi);

// A text the program stores in code page 936 in the ANSI code page: the same bytes on Windows,
// whose servers use that code page; elsewhere converted to the codeset of the process locale
// (identical bytes under a GBK locale, UTF-8 in the C locale).
std::string StoredTextToAnsi(const char* cp936Text);

// Percent-encoding of bytes for a form body: letters, digits and - _ . ~ stay, a space
// becomes +, every other byte %XX in upper-case hexadecimal.
std::string UrlEncode(const unsigned char* bytes, size_t length);
std::string UrlEncodeText(const char* text);
// The same encoding appended to `out`. With three bytes per input byte of spare capacity in
// `out`, no byte of the input passes through any other buffer (for secrets that are wiped).
void AppendUrlEncoded(const unsigned char* bytes, size_t length, std::string& out);

namespace encoding_detail {
// The platform's conversion of a whole zero-terminated text, terminator included, between the
// ANSI code page and UTF-8. Returns false when the text cannot be converted at all.
bool ConvertText(bool ansiToUtf8, const char* source, std::string& converted);
}  // namespace encoding_detail
