// Reading the account name and password from the console, one word at a time.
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
