// Percent-encoding and the buffer shape shared by both conversion directions.
#include "platform/encoding.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Converts the whole text on every call, even when only the size is asked for, because the size is
// known only from the result. For "abc" a null target gives 4, and a targetSize of 3 gives 0 with
// the target left as it was.
int32_t ConvertIntoBuffer(bool ansiToUtf8, const char* source, char* target, int32_t targetSize) {
    if (!source) return 0;
    std::string converted;  // holds the terminating zero as its last byte
    if (!encoding_detail::ConvertText(ansiToUtf8, source, converted)) return 0;
    const int32_t needed = static_cast<int32_t>(converted.size());
    if (!target) return needed;
    if (targetSize < needed) return 0;
    std::memcpy(target, converted.data(), converted.size());
    return needed;
}

bool IsUnreserved(unsigned char c) {
    // Only ASCII letters and digits, whatever the locale says of bytes above 127.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

}  // namespace

int32_t AnsiToUtf8(const char* source, char* target, int32_t targetSize) {
    return ConvertIntoBuffer(true, source, target, targetSize);
}

int32_t Utf8ToAnsi(const char* source, char* target, int32_t targetSize) {
    return ConvertIntoBuffer(false, source, target, targetSize);
}

std::string AnsiToUtf8String(const char* text) {
    if (!text || !*text) return std::string();
    // Room for the worst case, three UTF-8 bytes from one ANSI byte, plus the zero. A two-byte
    // character that becomes three UTF-8 bytes needs less: strlen 2 reserves 7 bytes and the
    // result fills 4. With too little room AnsiToUtf8 would return 0 and the text would come out
    // empty.
    const size_t size = std::strlen(text) * 3 + 1;
    std::vector<char> buffer;
    try {
        buffer.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        return std::string();
    }
    if (AnsiToUtf8(text, buffer.data(), static_cast<int32_t>(size)) == 0) return std::string();
    return std::string(buffer.data());
}

bool Utf8ToAnsiString(const char* text, std::string& ansi) {
    if (!text) return false;
    std::string converted;  // holds the terminating zero as its last byte
    if (!encoding_detail::ConvertText(false, text, converted)) return false;
    // c_str() ends the copy at the first zero, so the terminator counted in converted does not
    // become a character of ansi.
    ansi.assign(converted.c_str());
    return true;
}

void AppendUrlEncoded(const unsigned char* bytes, size_t length, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            // A real plus sign is not unreserved and leaves as %2B, so it stays distinct from a
            // space.
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

std::string UrlEncode(const unsigned char* bytes, size_t length) {
    std::string out;
    out.reserve(length * 3);
    AppendUrlEncoded(bytes, length, out);
    return out;
}

std::string UrlEncodeText(const char* text) {
    if (!text) return std::string();
    return UrlEncode(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}
