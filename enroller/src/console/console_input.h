// Reading the account name and password from the console: the account as one word, the
// password as the rest of its line.
#pragma once

#include <cstddef>
#include <cstdio>

// Each value has a buffer of 260 bytes: at most 259 bytes and the terminating zero.
inline constexpr size_t kInputBufferSize = 260;

// Reads one word as a "%s" conversion does: white space (space, tab, line end, vertical tab,
// form feed, carriage return) is skipped, the word ends before the next white space, which
// stays in the stream for the next read. The first 259 bytes of the word are kept; the rest
// of a longer word is read and dropped, so it never becomes the next value. The buffer must
// be zero-filled; on end of input before a word it stays empty. Returns whether a word was read.
bool ReadWord(std::FILE* in, char (&buffer)[kInputBufferSize]);

// Reads the rest of a line, so that a password holding spaces is what the operator typed:
// white space is skipped as ReadWord skips it (blank lines too), then the line is read up to
// its end, which is consumed; white space inside it is kept, white space at its end is dropped.
// The first 259 bytes of the line are kept and the rest of a longer line is read and dropped.
// The buffer must be zero-filled; on end of input before anything but white space it stays
// empty. Returns whether a value was read.
bool ReadRestOfLine(std::FILE* in, char (&buffer)[kInputBufferSize]);
