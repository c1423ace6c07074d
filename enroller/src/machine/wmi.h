// WMI query helper, the logic of one query: its steps in order, the result codes and failure
// lines, the query text. The COM calls behind the steps are Windows's (wmi_win32.h, where the
// query and its values live); the native tests follow the logic through a fake of those calls.
#pragma once

#include <cstdint>
#include <string>

namespace wmi_detail {

constexpr uint32_t kInvalidQuery = 0x80041017u;  // WBEM_E_INVALID_QUERY

// The COM calls of one query. Each step returns its HRESULT (negative: failed).
class QueryCalls {
  public:
    virtual ~QueryCalls() = default;
    virtual int32_t CreateLocator() = 0;
    virtual int32_t ConnectServer(const std::string& nameSpace) = 0;
    virtual int32_t SetProxyBlanket() = 0;
    virtual int32_t ExecQuery(const std::string& queryText) = 0;
    // Moves to the next object of the enumeration (releasing the one before); false at its end.
    virtual bool NextObject() = 0;
    // Appends the current object's property, an empty value when it cannot be read.
    virtual void AppendProperty(const char* name) = 0;
};

// Creates the locator, connects to the namespace, sets the proxy security and runs
// "SELECT * FROM <className>", then appends per object, in the order returned, one value per
// property name in the order given. Returns 0 (also with no objects), or 1 to 4 for the step that
// failed, after writing its line (ReportFailure); a failed step appends nothing.
int32_t RunQuery(QueryCalls& calls, const std::string& nameSpace, const std::string& className,
                 const char* const* propertyNames, int32_t propertyCount);

// Writes the failure line of result code 1 to 4 with the HRESULT to standard output, leaves the
// stream in hexadecimal mode and returns the code.
int32_t ReportFailure(int32_t code, uint32_t hresult);

// The query text, which has a 256-byte buffer; false when the class name does not fit.
bool FormatQuery(const std::string& className, std::string& query);

}  // namespace wmi_detail
