// WMI through COM on Windows, on the real system: the caption Windows reports, the failure lines
// and result codes with nothing appended, rows of a class with several instances in row order,
// and the text form of the VARIANT kinds the profile may meet.
#include "machine/wmi_win32.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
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

const char* const kCaption[] = {"Caption"};

// The value's text, or a marker that no text form exists.
std::string TextOf(const WmiValue& value) {
    std::string text;
    return WmiValueToAnsi(value, text) ? text : "<no text>";
}

// The caption the profile takes from a value.
std::string Caption(const WmiValue& value) {
    std::string text;
    WmiValueToAnsi(value, text);
    return host_profile_detail::CaptionText(text);
}

// Restores decimal output after a call that leaves the stream in hexadecimal mode.
struct DecimalAfterwards {
    ~DecimalAfterwards() { std::cout << std::dec; }
};

TEST(WmiQuery, OperatingSystemCaptionIsOneTextValue) {
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    ::testing::internal::CaptureStdout();
    const int32_t result = WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", kCaption, 1, values);
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    ASSERT_EQ(0, result);
    ASSERT_EQ(1u, values.size());
    EXPECT_NE("", TextOf(values[0]));
    EXPECT_NE("<no text>", TextOf(values[0]));
}

TEST(WmiQuery, NamespaceCaseDoesNotMatter) {
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    EXPECT_EQ(0, WmiQuery("root\\cimv2", "Win32_OperatingSystem", kCaption, 1, values));
    EXPECT_EQ(1u, values.size());
}

// Each failing call keeps what the list held before and writes exactly one line.
struct FailureCase {
    const char* nameSpace;
    std::string className;
    int32_t result;
    const char* line;  // pattern of the whole output
};

TEST(WmiQuery, FailuresWriteTheirLineAndAppendNothing) {
    const FailureCase cases[] = {
        {"ROOT\\NoSuchNamespace", "Win32_OperatingSystem", 2,
         "Could not connect\\. Error code = 0x8[0-9a-f]{7}\n"},
        // The class name must fit the 256-byte query text.
        {"ROOT\\CIMV2", std::string(242, 'C'), 4, "ExecQuery failed\\. Error code = 0x80041017\n"},
    };
    for (const FailureCase& c : cases) {
        DecimalAfterwards decimal;
        std::vector<WmiValue> values;
        WmiValuesGuard clear(values);
        ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", kCaption, 1, values));
        ::testing::internal::CaptureStdout();
        const int32_t result = WmiQuery(c.nameSpace, c.className, kCaption, 1, values);
        // The stream was left in hexadecimal mode.
        std::cout << 255 << "\n";
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.result, result) << c.nameSpace;
        EXPECT_TRUE(std::regex_match(out, std::regex(std::string(c.line) + "ff\n"))) << out;
        ASSERT_EQ(1u, values.size());
        EXPECT_NE("<no text>", TextOf(values[0]));
    }
}

TEST(WmiQuery, LongestClassNameThatFitsIsQueried) {
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    ::testing::internal::CaptureStdout();
    const int32_t result = WmiQuery("ROOT\\CIMV2", std::string(241, 'C'), kCaption, 1, values);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::cout << std::dec;
    // No such class exists: no values, and never the refusal of an over-long name.
    EXPECT_EQ(std::string::npos, out.find("0x80041017")) << out;
    if (result == 0) EXPECT_TRUE(values.empty());
}

TEST(WmiQuery, ValuesAreAppendedAfterWhatTheListHeld) {
    std::vector<WmiValue> values;
    WmiValuesGuard clear(values);
    const char* const names[] = {"Caption", "NoSuchProperty", "Caption"};
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", kCaption, 1, values));
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", names, 3, values));
    ASSERT_EQ(4u, values.size());
    const std::string caption = TextOf(values[0]);
    EXPECT_NE("<no text>", caption);
    EXPECT_EQ(caption, TextOf(values[1]));
    // A property the class lacks comes back as an empty or null value, never as text.
    const std::string missing = TextOf(values[2]);
    EXPECT_TRUE(missing == "" || missing == "<no text>") << missing;
    EXPECT_EQ(caption, TextOf(values[3]));
}

TEST(WmiQuery, ClearEmptiesTheList) {
    std::vector<WmiValue> values;
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", kCaption, 1, values));
    ClearWmiValues(values);
    EXPECT_TRUE(values.empty());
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
    EXPECT_EQ("", Caption(null));
    EXPECT_EQ("", Caption(array));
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
    EXPECT_EQ("Windows  2008", Caption(v));
    VariantClear(&v);
}

TEST(WmiValueToAnsiWindows, ChineseCaptionInCodePage936) {
    if (GetACP() != 936) KELO_SKIP_MISSING(KELO_CP936) << "the ANSI code page is " << GetACP();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"Microsoft Windows Server 2008 \x4F01\x4E1A\x7248");  // 企业版
    EXPECT_EQ("Microsoft Windows Server 2008 \xC6\xF3\xD2\xB5\xB0\xE6", Caption(v));
    VariantClear(&v);
}

}  // namespace
