// Fuzzes the request side of the envelope: an object of texts and integers made from the input
// goes through the compact writer and MakeMessageBody. The compact text must read back as the
// same object, and the body must be "message=" and percent-encoding of exactly that text in UTF-8,
// ending with the line end.
#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "cloud/envelope.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The form value decoded; false on a byte a form encoder must not leave bare.
bool FormDecode(const std::string& encoded, std::string& out) {
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= encoded.size()) return false;
            const int hi = HexDigit(encoded[i + 1]), lo = HexDigit(encoded[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.~", c)) {
            out += c;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const bool haveGbk = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
    std::setlocale(LC_CTYPE, in.ConsumeBool() && haveGbk ? "zh_CN.GBK" : "C");

    Json::Value object(Json::objectValue);
    while (in.remaining_bytes() > 0) {
        const std::string name = in.ConsumeRandomLengthString(32);
        if (in.ConsumeBool())
            object[name] = in.ConsumeIntegral<int32_t>();
        else
            object[name] = in.ConsumeRandomLengthString(256);
    }

    const std::string compact = WriteCompactJson(object);
    if (compact.empty() || compact.back() != '\n') __builtin_trap();
    Json::Value back;
    Json::Reader reader;
    if (!reader.parse(compact, back) || back != object) __builtin_trap();

    const std::string body = MakeMessageBody(object);
    if (body.compare(0, 8, "message=") != 0) __builtin_trap();
    // A text the code page cannot convert as a whole leaves the form empty.
    if (AnsiToUtf8String(compact.c_str()).empty()) {
        if (body != "message=") __builtin_trap();
        return 0;
    }
    if (body.size() < 11 || body.compare(body.size() - 3, 3, "%0A") != 0) __builtin_trap();
    std::string decoded;
    if (!FormDecode(body.substr(8), decoded)) __builtin_trap();
    if (decoded != AnsiToUtf8String(compact.c_str())) __builtin_trap();
    return 0;
}
