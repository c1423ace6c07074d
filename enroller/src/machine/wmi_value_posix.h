// The WMI value where COM does not exist: the few kinds the profile meets, numbered as the VARIANT
// types they stand for.
#pragma once

#include <cstdint>
#include <string>

struct WmiValue {
    enum Type : uint16_t { Empty = 0, Null = 1, Integer = 3, Text = 8 };
    uint16_t vt = Empty;
    int32_t integer = 0;
    std::string text;  // UTF-8, as a BSTR holds Unicode
};
