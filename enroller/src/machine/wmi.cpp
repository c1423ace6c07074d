// The failure lines and query text that every platform's WMI query shares.
#include "machine/wmi.h"

#include <cstdio>
#include <iostream>

int32_t wmi_detail::ReportFailure(int32_t code, uint32_t hresult) {
    static const char* const kLines[] = {
        "Failed to create IWbemLocator object. Error code = 0x",
        "Could not connect. Error code = 0x",
        "Could not set proxy blanket. Error code = 0x",
        "ExecQuery failed. Error code = 0x",
    };
    if (code < 1 || code > 4) return code;
    // The stream stays in hexadecimal mode: nothing else here writes numbers to it.
    std::cout << kLines[code - 1] << std::hex << static_cast<unsigned long>(hresult) << std::endl;
    return code;
}

bool wmi_detail::FormatQuery(const std::string& className, std::string& query) {
    // The query text has a fixed 256-byte buffer; a class name that does not fit is refused as
    // an invalid query rather than cut into the name of some other class.
    char text[256] = {0};
    const int length = std::snprintf(text, sizeof(text), "SELECT * FROM %s", className.c_str());
    if (length < 0 || length >= static_cast<int>(sizeof(text))) return false;
    query = text;
    return true;
}
