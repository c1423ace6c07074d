// The WMI query as the profile uses it, on the real system: the operating system caption, the
// failure lines and result codes, and that failures append nothing.
#include "machine/wmi.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "machine/wmi_test_environment.h"

namespace {

const char* const kCaption[] = {"Caption"};

// The value's text, or a marker that no text form exists.
std::string TextOf(const WmiValue& value) {
    std::string text;
    return WmiValueToAnsi(value, text) ? text : "<no text>";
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

}  // namespace
