// The WMI query on Linux: the one class the profile asks for, answered from os-release.
#include <strings.h>
#include <unistd.h>

#include <fstream>

#include "platform/encoding.h"
#include "machine/wmi.h"
#include "machine/wmi_os_release_posix.h"

namespace {

// Answers a WMI-style query from an os-release file instead of a service. WmiQuery picks the file,
// WmiQueryFromOsRelease checks the namespace and class and appends one value per requested
// property, and ReadOsReleaseField fetches the caption, its quoting removed by Unquote. Failure
// lines and the class name's length limit come from wmi_detail. The values own their text, so
// emptying the list is all the release they need.
const uint32_t kInvalidNamespace = 0x8004100Eu;  // WBEM_E_INVALID_NAMESPACE
const uint32_t kInvalidQuery = 0x80041017u;      // WBEM_E_INVALID_QUERY

// Undoes the shell quoting os-release allows: "..." with \ escapes, '...' literal, bare words.
std::string Unquote(const std::string& raw) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Outside quotes a backslash takes whatever follows; inside double quotes it counts only
        // before the four listed characters. So "a\"b\n" yields a"b\n, the second backslash kept.
        // A backslash at the very end is kept too.
        const bool escapable =
            i + 1 < raw.size() &&
            (quote == 0 || std::string("\"\\$`").find(raw[i + 1]) != std::string::npos);
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (c == '\\' && escapable) {
            out += raw[++i];
        } else if (c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool ReadOsReleaseField(const std::string& path, const std::string& key, std::string& value) {
    std::ifstream in(path);
    if (!in) return false;
    bool found = false;
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const size_t eq = line.find('=', start);
        // The whole name before the equals sign must match, so key NAME does not pick up
        // PRETTY_NAME, and a blank before the sign prevents a match.
        if (eq == std::string::npos || line.compare(start, eq - start, key) != 0) continue;
        std::string raw = line.substr(eq + 1);
        // Trimmed before unquoting, so blanks inside closing quotes survive.
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
            raw.pop_back();
        last = Unquote(raw);
        found = true;
    }
    // The loop ends alike on end of file and on a read error; only bad() tells them apart, and
    // `value` is not written until both checks pass.
    if (in.bad() || !found) return false;
    value = last;
    return true;
}

int32_t WmiQueryFromOsRelease(const std::string& osReleasePath, const std::string& nameSpace,
                              const std::string& className, const char* const* propertyNames,
                              int32_t propertyCount, std::vector<WmiValue>& results) {
    if (strcasecmp(nameSpace.c_str(), "ROOT\\CIMV2") != 0)
        return wmi_detail::ReportFailure(2, kInvalidNamespace);
    std::string query;
    // Only the length check matters here, the text goes unused. It precedes the class comparison,
    // so an overlong unknown class gives 4, not 0.
    if (!wmi_detail::FormatQuery(className, query))
        return wmi_detail::ReportFailure(4, kInvalidQuery);
    if (strcasecmp(className.c_str(), "Win32_OperatingSystem") != 0) return 0;
    for (int32_t p = 0; p < propertyCount; ++p) {
        WmiValue value;
        if (strcasecmp(propertyNames[p], "Caption") == 0) {
            // Stays null unless the field is read; an empty PRETTY_NAME still counts as text.
            value.vt = WmiValue::Null;
            if (ReadOsReleaseField(osReleasePath, "PRETTY_NAME", value.text))
                value.vt = WmiValue::Text;
        }
        results.push_back(std::move(value));
    }
    return 0;
}

int32_t WmiQuery(const std::string& nameSpace, const std::string& className,
                 const char* const* propertyNames, int32_t propertyCount,
                 std::vector<WmiValue>& results) {
    // The file's standard place, and the vendor copy that stands in when it is absent.
    const char* path =
        access("/etc/os-release", F_OK) == 0 ? "/etc/os-release" : "/usr/lib/os-release";
    return WmiQueryFromOsRelease(path, nameSpace, className, propertyNames, propertyCount, results);
}

void ClearWmiValues(std::vector<WmiValue>& values) {
    values.clear();
}

bool WmiValueToAnsi(const WmiValue& value, std::string& text) {
    switch (value.vt) {
        case WmiValue::Empty:
            text.clear();
            return true;
        case WmiValue::Integer:
            text = std::to_string(value.integer);
            return true;
        case WmiValue::Text:
            return Utf8ToAnsiString(value.text.c_str(), text);
        // Null ends here, with `text` untouched, which sets it apart from an empty value.
        default:
            return false;
    }
}
