// The Linux stand-in for WMI: the operating system caption from an os-release file, and value
// conversion to the locale's codeset.
#include "machine/wmi.h"
#include "machine/wmi_os_release_posix.h"

#include "test_folder.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/host_profile.h"

namespace fs = std::filesystem;

namespace {

// temp_ is declared before path_ because path_ is built from its folder. The framework makes a new
// fixture object for each test, so every test starts without an os-release file until it calls
// Write.
class OsRelease : public ::testing::Test {
  protected:
    // Opening the stream empties the file, so a second call replaces the first content. Binary
    // mode passes the \r of a test case through unchanged.
    void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    TempFolder temp_{"kelo-osrelease-"};
    std::string path_{(fs::path(temp_.Path()) / "os-release").string()};
};

TEST_F(OsRelease, PrettyNameQuotingUndone) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted \\ text'", "Single quoted \\ text"},
        {"PRETTY_NAME=Bare", "Bare"},
        {"PRETTY_NAME=\"Escaped \\\"quote\\\" and \\\\ and \\$\"",
         "Escaped \"quote\" and \\ and $"},
        {"PRETTY_NAME=\"Keeps \\n as written\"", "Keeps \\n as written"},
        {"PRETTY_NAME=\"Trailing blanks\"  \r", "Trailing blanks"},
        {"PRETTY_NAME=\"\"", ""},
    };
    for (const Case& c : cases) {
        // The key also appears inside a comment line, and other keys stand before and after the
        // case, so a reader that merely searches for the name would take the wrong text.
        Write(std::string("NAME=\"Other\"\n# PRETTY_NAME=\"comment\"\n") + c.line + "\nID=x\n");
        // Starting from a marker separates "set to empty" from "not set": the PRETTY_NAME="" case
        // must end with an empty text and a true result.
        std::string value = "untouched";
        EXPECT_TRUE(ReadOsReleaseField(path_, "PRETTY_NAME", value)) << c.line;
        EXPECT_EQ(c.value, value) << c.line;
    }
}

TEST_F(OsRelease, LastAssignmentWinsAndOtherKeysDoNotMatch) {
    // PRETTY_NAME_EXTRA shares the prefix of the wanted key and must not match; of the two exact
    // matches the second one counts.
    Write("PRETTY_NAME_EXTRA=\"no\"\nPRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n");
    std::string value;
    ASSERT_TRUE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    EXPECT_EQ("second", value);
}

TEST_F(OsRelease, MissingFileOrFieldLeavesTheOutputUntouched) {
    // Kept across a missing file, a missing field and a folder given as the path; the last line
    // checks that none of the three wrote to it.
    std::string value = "untouched";
    EXPECT_FALSE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    Write("NAME=\"Only a name\"\n");
    EXPECT_FALSE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    EXPECT_FALSE(ReadOsReleaseField(temp_.Path(), "PRETTY_NAME", value));  // a folder
    EXPECT_EQ("untouched", value);
}

TEST_F(OsRelease, QueryServesCaptionAndEmptyOtherProperties) {
    Write("PRETTY_NAME=\"Test OS 1.0\"\n");
    // One row with three names gives three values in the order of the names. "caption" shows that
    // property names match without regard to case, and "Version" that a property not served still
    // takes its place, as an Empty value.
    const char* const names[] = {"Caption", "Version", "caption"};
    std::vector<WmiValue> values;
    ASSERT_EQ(
        0, WmiQueryFromOsRelease(path_, "ROOT\\CIMV2", "Win32_OperatingSystem", names, 3, values));
    ASSERT_EQ(3u, values.size());
    EXPECT_EQ(WmiValue::Text, values[0].vt);
    EXPECT_EQ("Test OS 1.0", values[0].text);
    EXPECT_EQ(WmiValue::Empty, values[1].vt);
    EXPECT_EQ(WmiValue::Text, values[2].vt);
}

TEST_F(OsRelease, OtherClassesHaveNoInstances) {
    Write("PRETTY_NAME=\"Test OS 1.0\"\n");
    const char* const names[] = {"Caption"};
    std::vector<WmiValue> values;
    // A class that is not served is a successful query without rows: the result is 0 and the list
    // stays empty.
    EXPECT_EQ(0,
              WmiQueryFromOsRelease(path_, "ROOT\\CIMV2", "Win32_LogicalDisk", names, 1, values));
    EXPECT_TRUE(values.empty());
}

TEST_F(OsRelease, MissingFileGivesANullCaptionAndAnUnknownProfileValue) {
    const char* const names[] = {"Caption"};
    std::vector<WmiValue> values;
    // A missing file does not fail the query. It still yields one row whose caption is Null, so
    // callers must look at the value's kind and not only at the result code.
    ASSERT_EQ(
        0, WmiQueryFromOsRelease(path_, "ROOT\\CIMV2", "Win32_OperatingSystem", names, 1, values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(WmiValue::Null, values[0].vt);
    std::string text = "untouched";
    // A Null value has no text form, so the conversion returns false and leaves its output alone,
    // while CaptionText below turns the same value into an empty text.
    EXPECT_FALSE(WmiValueToAnsi(values[0], text));
    EXPECT_EQ("untouched", text);
    EXPECT_EQ("", host_profile_detail::CaptionText(values[0]));
}

TEST(WmiValueToAnsi, Kinds) {
    // A default WmiValue is of the Empty kind, which converts successfully to an empty text,
    // unlike Null, which is refused.
    WmiValue empty;
    WmiValue null;
    null.vt = WmiValue::Null;
    WmiValue number;
    number.vt = WmiValue::Integer;
    number.integer = -42;
    WmiValue unknownKind;
    unknownKind.vt = 0x2008;  // an array of texts has no text form
    // Starts non-empty so that the Empty conversion has something to overwrite.
    std::string text = "x";
    EXPECT_TRUE(WmiValueToAnsi(empty, text));
    EXPECT_EQ("", text);
    EXPECT_TRUE(WmiValueToAnsi(number, text));
    EXPECT_EQ("-42", text);
    // Set again because the number left "-42" here; both refused conversions then share the one
    // check below.
    text = "untouched";
    EXPECT_FALSE(WmiValueToAnsi(null, text));
    EXPECT_FALSE(WmiValueToAnsi(unknownKind, text));
    EXPECT_EQ("untouched", text);
}

TEST(WmiQuery, CaptionIsThisSystemsPrettyName) {
    std::string expected;
    // The expected text comes from the same system file, so the test holds on any distribution and
    // is skipped where the file or the field is absent.
    if (!ReadOsReleaseField("/etc/os-release", "PRETTY_NAME", expected))
        KELO_SKIP_MISSING("os-release");
    const char* const names[] = {"Caption"};
    std::vector<WmiValue> values;
    ASSERT_EQ(0, WmiQuery("ROOT\\CIMV2", "Win32_OperatingSystem", names, 1, values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(expected, values[0].text);
}

// Switches the process's character type to a locale for one test and back afterwards.
class CtypeLocale {
  public:
    // The current name is copied before the switch, since the buffer setlocale returns may be
    // overwritten by the next call.
    explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    // Tests must ask this before relying on the locale: when it is not installed, the earlier
    // character type stays in force.
    bool ok() const { return ok_; }

  private:
    std::string saved_;
    bool ok_ = false;
};

TEST(CaptionText, CharactersTheCodePageLacksAreDropped) {
    // Has to outlive the CaptionText call, where the conversion to the locale's codeset takes
    // place.
    CtypeLocale gbk("zh_CN.gbk");
    if (!gbk.ok()) KELO_SKIP_MISSING("gbk-locale");
    WmiValue v;
    v.vt = WmiValue::Text;
    // "中文 ก? OS": the Chinese characters exist in code page 936, the Thai one does not, and
    // the caption's own '?' goes as well.
    v.text = "\xE4\xB8\xAD\xE6\x96\x87 \xE0\xB8\x81? OS";
    // The six UTF-8 bytes of the Chinese characters become four. The Thai letter and the '?' after
    // it both vanish, which leaves the two spaces around them side by side.
    EXPECT_EQ("\xD6\xD0\xCE\xC4  OS", host_profile_detail::CaptionText(v));
}

}  // namespace
