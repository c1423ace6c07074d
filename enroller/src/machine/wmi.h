// Reads chosen properties of every instance of one management class (WMI on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// WmiValue, the value of one property: the VARIANT itself on Windows (wmi_value_win32.h), a
// record of the same kinds elsewhere (wmi_value_posix.h); the build names the platform's header.
#include KELO_WMI_VALUE_HEADER

// Runs "SELECT * FROM <className>" in the namespace and appends, for each instance in the
// order returned, one value per property name in the order given; a property that cannot be
// read is appended empty. Returns 0 on success (also with no instances), or 1 to 4 when
// creating the locator, connecting, setting the proxy security or running the query failed;
// each failure writes one English line with the HRESULT in hexadecimal to standard output,
// leaves the stream in hexadecimal mode and appends nothing. COM must already be initialised
// for the process (multithreaded apartment). The caller owns the values: see ClearWmiValues.
int32_t WmiQuery(const std::string& nameSpace, const std::string& className,
                 const char* const* propertyNames, int32_t propertyCount,
                 std::vector<WmiValue>& results);

// Frees every value and empties the list.
void ClearWmiValues(std::vector<WmiValue>& values);

// Clears the list it watches when the scope ends, on every path.
class WmiValuesGuard {
  public:
    explicit WmiValuesGuard(std::vector<WmiValue>& values) : values_(values) {}
    ~WmiValuesGuard() { ClearWmiValues(values_); }
    WmiValuesGuard(const WmiValuesGuard&) = delete;
    WmiValuesGuard& operator=(const WmiValuesGuard&) = delete;

  private:
    std::vector<WmiValue>& values_;
};

// The value as text in the ANSI code page: a text directly, other kinds converted; characters
// the code page lacks become '?'. False, with the output untouched, for null values and values
// that have no text form.
bool WmiValueToAnsi(const WmiValue& value, std::string& text);

namespace wmi_detail {
// Writes the failure line of result code 1 to 4 with the HRESULT and returns the code.
int32_t ReportFailure(int32_t code, uint32_t hresult);
// The fixed-size query text for a class; false when the class name does not fit.
bool FormatQuery(const std::string& className, std::string& query);
}  // namespace wmi_detail
