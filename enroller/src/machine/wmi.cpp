// The WMI query's steps, failure lines and query text.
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

int32_t wmi_detail::RunQuery(QueryCalls& calls, const std::string& nameSpace,
                             const std::string& className, const char* const* propertyNames,
                             int32_t propertyCount) {
    int32_t hr = calls.CreateLocator();
    if (hr < 0) return ReportFailure(1, static_cast<uint32_t>(hr));
    hr = calls.ConnectServer(nameSpace);
    if (hr < 0) return ReportFailure(2, static_cast<uint32_t>(hr));
    hr = calls.SetProxyBlanket();
    if (hr < 0) return ReportFailure(3, static_cast<uint32_t>(hr));
    std::string query;
    if (!FormatQuery(className, query)) return ReportFailure(4, kInvalidQuery);
    hr = calls.ExecQuery(query);
    if (hr < 0) return ReportFailure(4, static_cast<uint32_t>(hr));
    while (calls.NextObject())
        for (int32_t p = 0; p < propertyCount; ++p) calls.AppendProperty(propertyNames[p]);
    return 0;
}
