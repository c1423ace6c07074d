// Fuzzes the dotted-address reading of the adapter choice: any text is read without running past
// its end, and a well-formed dotted quad reads as its number and is private exactly in 10/8,
// 172.16/12 and 192.168/16.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/adapters.h"

namespace {

// The number of a strict dotted quad (four groups of 1-3 digits, each up to 255), else false.
bool StrictQuad(const std::string& text, uint32_t& number) {
    unsigned a, b, c, d;
    char tail;
    if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    char again[16];
    std::snprintf(again, sizeof again, "%u.%u.%u.%u", a, b, c, d);
    if (text != again) return false;  // no leading zeros or empty groups
    number = a << 24 | b << 16 | c << 8 | d;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    uint32_t number = 0xDEADBEEF;
    const char* rest = ParseIPv4Address(text.c_str(), number);
    if (rest < text.c_str() || rest > text.c_str() + text.size()) __builtin_trap();
    const bool isPrivate = IsPrivateIPv4Address(text);

    uint32_t expected = 0;
    if (StrictQuad(text, expected)) {
        if (number != expected) __builtin_trap();
        const bool inRange = (expected >> 24) == 10 || (expected >> 20) == (172u << 4 | 1) ||
                             (expected >> 16) == (192u << 8 | 168);
        if (isPrivate != inRange) __builtin_trap();
    }
    return 0;
}
