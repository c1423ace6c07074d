// Fuzzes the code-page conversions and percent-encoding with arbitrary bytes, in the C (UTF-8)
// locale and in a GBK locale.
#include "platform/encoding.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the locale, the rest is the text (cut at its first zero byte).
    static const bool haveGbk = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
    std::setlocale(LC_CTYPE, (data[0] & 1) && haveGbk ? "zh_CN.GBK" : "C");
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');

    for (auto convert : {&AnsiToUtf8, &Utf8ToAnsi}) {
        const int32_t need = convert(text.data(), nullptr, 0);
        if (need <= 0) continue;
        std::vector<char> exact(static_cast<size_t>(need));
        if (convert(text.data(), exact.data(), need) != need) __builtin_trap();
        if (exact.back() != '\0') __builtin_trap();
        std::vector<char> small(static_cast<size_t>(need - 1) + 1, '#');
        if (convert(text.data(), small.data(), need - 1) != 0) __builtin_trap();
    }
    (void)AnsiToUtf8String(text.data());
    const std::string enc = UrlEncode(data + 1, size - 1);
    for (char c : enc)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.~+%", c)))
            __builtin_trap();
    return 0;
}
