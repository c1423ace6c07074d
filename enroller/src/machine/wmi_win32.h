// WMI query helper on Windows: every instance of one class, chosen properties of each as VARIANT
// values that the caller owns.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

using WmiValue = VARIANT;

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
