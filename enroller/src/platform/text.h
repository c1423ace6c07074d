// Small text helpers that the profile, the mark and the registration share.
#pragma once

#include <cstdint>
#include <string>

// Decimal text of a signed 64-bit integer: optional minus sign and digits.
std::string Int64ToDecimal(int64_t value);

// Replaces every occurrence left to right, never searching inside an inserted replacement;
// an empty search text changes nothing.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// Overwrites every byte the text's buffer holds (its whole capacity, so also what a shorter
// value left there) and empties it, so a secret it held stays nowhere in memory.
void WipeText(std::string& text);
