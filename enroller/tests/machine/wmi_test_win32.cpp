// WMI through COM on Windows: the caption Windows reports, rows of a class with several
// instances in row order, and the text form of the VARIANT kinds the profile may meet.
#include "machine/wmi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/host_profile.h"
#include "machine/wmi_test_environment.h"
#include "capability.h"

namespace {

std::string Text(const WmiValue& v) {
    std::string t = "<no text>";
    WmiValueToAnsi(v, t);
    return t;
}

TEST(WmiQueryWindows, CaptionNamesWindows) {
    const char* const names[] = {"Caption"};
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", names, 1, values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(VT_BSTR, values[0].vt);
    EXPECT_EQ(0u, Text(values[0]).rfind("Microsoft Windows", 0)) << Text(values[0]);
}

// Two properties of a class with several instances come back row by row: (row 1, name 1),
// (row 1, name 2), (row 2, name 1) ...; each column matches a query of that name alone.
TEST(WmiQueryWindows, TwoPropertiesOfSeveralInstancesInRowOrder) {
    const char* const both[] = {"DeviceID", "DriveType"};
    const char* const first[] = {"DeviceID"};
    const char* const second[] = {"DriveType"};
    std::vector<WmiValue> rows, ids, types;
    WmiValuesGuard c1(rows), c2(ids), c3(types);
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_LogicalDisk", both, 2, rows));
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_LogicalDisk", first, 1, ids));
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_LogicalDisk", second, 1, types));
    ASSERT_GE(ids.size(), 2u) << "the test needs two or more logical disks";
    ASSERT_EQ(ids.size(), types.size());
    ASSERT_EQ(2 * ids.size(), rows.size());
    for (size_t n = 0; n < ids.size(); ++n) {
        EXPECT_EQ(VT_BSTR, rows[2 * n].vt);
        EXPECT_EQ(Text(ids[n]), Text(rows[2 * n])) << n;
        EXPECT_NE(VT_BSTR, rows[2 * n + 1].vt);  // a number, not a drive name
        EXPECT_EQ(Text(types[n]), Text(rows[2 * n + 1])) << n;
    }
}

TEST(WmiValueToAnsiWindows, Kinds) {
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 42;
    VARIANT empty;
    VariantInit(&empty);
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_BSTR;
    array.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(nullptr, array.parray);

    std::string text = "untouched";
    EXPECT_FALSE(WmiValueToAnsi(null, text));
    EXPECT_FALSE(WmiValueToAnsi(array, text));
    EXPECT_EQ("untouched", text);
    EXPECT_TRUE(WmiValueToAnsi(number, text));
    EXPECT_EQ("42", text);
    EXPECT_TRUE(WmiValueToAnsi(empty, text));
    EXPECT_EQ("", text);
    EXPECT_EQ("", host_profile_detail::CaptionText(null));
    EXPECT_EQ("", host_profile_detail::CaptionText(array));
    VariantClear(&array);
}

TEST(WmiValueToAnsiWindows, CaptionLosesCharactersTheCodePageLacks) {
    // Both code pages the suites run in (1252 and 936) lack it.
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // "Windows ก? 2008": the Thai letter is in neither code page 936 nor 1252.
    v.bstrVal = SysAllocString(L"Windows \x0E01? 2008");
    std::string raw;
    ASSERT_TRUE(WmiValueToAnsi(v, raw));
    EXPECT_EQ("Windows ?? 2008", raw);
    EXPECT_EQ("Windows  2008", host_profile_detail::CaptionText(v));
    VariantClear(&v);
}

TEST(WmiValueToAnsiWindows, ChineseCaptionInCodePage936) {
    if (GetACP() != 936) KELO_SKIP_MISSING(KELO_CP936) << "the ANSI code page is " << GetACP();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"Microsoft Windows Server 2008 \x4F01\x4E1A\x7248");  // 企业版
    EXPECT_EQ("Microsoft Windows Server 2008 \xC6\xF3\xD2\xB5\xB0\xE6",
              host_profile_detail::CaptionText(v));
    VariantClear(&v);
}

}  // namespace
