// Word reading with the rules of the C scanning functions' "%s", bounded to the buffer.
#include "console/console_input.h"

namespace {

// The C locale's white space, whatever locale the process runs in.
bool IsWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ReadWord(std::FILE* in, char (&buffer)[kInputBufferSize]) {
    int c = std::getc(in);
    while (c != EOF && IsWhiteSpace(c)) c = std::getc(in);
    if (c == EOF) return false;
    size_t length = 0;
    for (; c != EOF && !IsWhiteSpace(c); c = std::getc(in)) {
        if (length < kInputBufferSize - 1) buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    if (c != EOF) std::ungetc(c, in);
    return true;
}
