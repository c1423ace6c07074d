// Fuzzes the reading of cloud center replies: the input is the reply text. Whatever arrives, the
// reader must not crash, and a parsed reply's status code must be the "errorcode" text read like
// atoi, saturated at the 32-bit limits (checked against a plain reference reading).
#include "cloud/envelope.h"

#include <climits>
#include <cstdint>
#include <string>

namespace {

int32_t ReferenceLeadingInteger(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= 1LL << 40) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (LeadingInteger(text) != ReferenceLeadingInteger(text)) __builtin_trap();

    const ReplyStatus status = ReadReplyStatus(text);
    if (!status.parsed) return 0;
    if (!status.root.isObject()) __builtin_trap();
    const std::string code = ReplyMemberText(status.root, "errorcode");
    if (status.statusCode != ReferenceLeadingInteger(code)) __builtin_trap();
    (void)ReplyMemberText(status.root, "errormeg");
    (void)ReplyMemberText(status.root, "data", "accessToken");
    return 0;
}
