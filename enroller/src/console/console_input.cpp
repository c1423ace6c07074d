// Console value reading: a word with the rules of the C scanning functions' "%s", or the rest
// of a line, bounded to the buffer.
#include "console/console_input.h"

namespace {

// The C locale's white space, whatever locale the process runs in.
bool IsWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the first other byte, or EOF.
int SkipWhiteSpace(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && IsWhiteSpace(c)) c = std::getc(in);
    return c;
}

// Reads from c on until a byte for which ends(c) holds, keeping the first 259 bytes; returns
// the byte that ended the read (EOF at the end of input) and the length kept.
template <typename Ends>
int ReadBounded(std::FILE* in, int c, char (&buffer)[kInputBufferSize], size_t& length, Ends ends) {
    length = 0;
    for (; c != EOF && !ends(c); c = std::getc(in)) {
        if (length < kInputBufferSize - 1) buffer[length++] = static_cast<char>(c);
    }
    return c;
}

}  // namespace

bool ReadWord(std::FILE* in, char (&buffer)[kInputBufferSize]) {
    int c = SkipWhiteSpace(in);
    if (c == EOF) return false;
    size_t length = 0;
    c = ReadBounded(in, c, buffer, length, IsWhiteSpace);
    buffer[length] = '\0';
    if (c != EOF) std::ungetc(c, in);
    return true;
}

bool ReadRestOfLine(std::FILE* in, char (&buffer)[kInputBufferSize]) {
    int c = SkipWhiteSpace(in);
    if (c == EOF) return false;
    size_t length = 0;
    // The line end is consumed with the line.
    ReadBounded(in, c, buffer, length, [](int b) { return b == '\n'; });
    while (length > 0 && IsWhiteSpace(static_cast<unsigned char>(buffer[length - 1])))
        buffer[--length] = '\0';
    buffer[length] = '\0';
    return true;
}
