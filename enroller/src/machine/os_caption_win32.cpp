// The OS caption on Windows: the first Caption value of WMI's Win32_OperatingSystem.
#include "machine/os_caption.h"

#include "machine/wmi_win32.h"

bool ReadOsCaption(std::string& caption) {
    static const char* const kCaption[] = {"Caption"};
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    if (WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", kCaption, 1, values) != 0 ||
        values.empty())
        return false;
    // A null value, or one without a text form, names the system with an empty text.
    std::string text;
    WmiValueToAnsi(values.front(), text);
    caption = text;
    return true;
}
