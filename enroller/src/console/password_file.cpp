// Reading the password line of a scripted run, bounded to the console's buffer, wiped after use.
#include "console/password_file.h"

#include "console/options.h"

#include "config/full_path.h"
#include "platform/system_error.h"
#include "platform/text.h"

#include <openssl/crypto.h>

#include <cstdio>

namespace {

// Wipes the line buffer however the read ends.
struct LineBuffer {
    char bytes[kMaxValueBytes + 2] = {};
    ~LineBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

PasswordFileError ReadLine(std::FILE* in, std::string& password) {
    LineBuffer line;
    size_t length = 0;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (length == sizeof line.bytes) return PasswordFileError::TooLong;
        line.bytes[length++] = static_cast<char>(c);
    }
    if (c == EOF && std::ferror(in)) return PasswordFileError::Unreadable;
    if (length > 0 && line.bytes[length - 1] == '\r') --length;
    if (length == 0) return PasswordFileError::Empty;
    if (length > kMaxValueBytes) return PasswordFileError::TooLong;
    std::string text(line.bytes, length);
    if (!IsUtf8OrGbk(text)) {
        WipeText(text);
        return PasswordFileError::BadBytes;
    }
    password.swap(text);
    return PasswordFileError::None;
}

}  // namespace

PasswordFileError ReadPasswordFile(const std::string& file, std::string& password,
                                   unsigned long& systemError) {
    systemError = 0;
    password.clear();
    if (file == "-") {
        // Byte by byte, as the dialogue reads: no buffer of the C library keeps the line.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        return ReadLine(stdin, password);
    }
    switch (KindOfPath(file)) {
        case PathKind::Missing:
            return PasswordFileError::Missing;
        case PathKind::Folder:
            return PasswordFileError::IsFolder;
        case PathKind::Inaccessible:
            return PasswordFileError::Unreadable;
        case PathKind::File:
            break;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        systemError = LastSystemError();
        return PasswordFileError::Unreadable;
    }
    // Unbuffered: no copy of the line stays behind in the stream's buffer.
    std::setvbuf(in, nullptr, _IONBF, 0);
    const PasswordFileError result = ReadLine(in, password);
    std::fclose(in);
    return result;
}
