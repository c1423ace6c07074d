// Small text helpers: decimal numbers and replacement.
#include "platform/text.h"

#include <openssl/crypto.h>

// Formats integers and edits or wipes strings in place, with no shared state.
std::string Int64ToDecimal(int64_t value) {
    return std::to_string(static_cast<long long>(value));
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return;
    size_t at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        // Skips the inserted text, so "a" to "aa" terminates.
        at += replacement.size();
    }
}

void WipeText(std::string& text) {
    // Unlike a plain memset, this isn't optimized away.
    OPENSSL_cleanse(&text[0], text.capacity());
    text.clear();
}
