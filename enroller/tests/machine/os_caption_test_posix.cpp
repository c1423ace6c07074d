// The OS caption on Linux: PRETTY_NAME of an os-release file, its quoting undone, converted to
// the locale's codeset.
#include "machine/os_caption.h"
#include "machine/os_release_posix.h"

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

class OsRelease : public ::testing::Test {
  protected:
    // Prepares only the path. The os-release file does not exist until a test calls Write, which
    // the missing-file tests rely on.
    void SetUp() override {
        dir_ = FreshTestFolder("kelo-osrelease-");
        path_ = (dir_ / "os-release").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps bytes such as \r as given. Each call replaces the earlier content, and the
    // temporary stream closes at the end of the statement, so the text is in the file before the
    // next read.
    void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    fs::path dir_;
    std::string path_;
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
        // Each case sits between another key, a comment that contains PRETTY_NAME and a following
        // key, so the reader must pick out the right line and stop at its end.
        Write(std::string("NAME=\"Other\"\n# PRETTY_NAME=\"comment\"\n") + c.line + "\nID=x\n");
        // The marker makes the empty case meaningful: PRETTY_NAME="" must return true and
        // overwrite it with an empty text.
        std::string value = "untouched";
        EXPECT_TRUE(ReadOsReleaseField(path_, "PRETTY_NAME", value)) << c.line;
        EXPECT_EQ(c.value, value) << c.line;
    }
}

TEST_F(OsRelease, LastAssignmentWinsAndOtherKeysDoNotMatch) {
    // The first key only begins with the wanted name, and the later of the two real assignments
    // must replace the earlier.
    Write("PRETTY_NAME_EXTRA=\"no\"\nPRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n");
    std::string value;
    ASSERT_TRUE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    EXPECT_EQ("second", value);
}

TEST_F(OsRelease, MissingFileOrFieldLeavesTheOutputUntouched) {
    // One variable goes through all three failures, so the single check at the end covers each of
    // them.
    std::string value = "untouched";
    EXPECT_FALSE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    Write("NAME=\"Only a name\"\n");
    EXPECT_FALSE(ReadOsReleaseField(path_, "PRETTY_NAME", value));
    EXPECT_FALSE(ReadOsReleaseField(dir_.string(), "PRETTY_NAME", value));  // a folder
    EXPECT_EQ("untouched", value);
}

TEST_F(OsRelease, CaptionIsThePrettyNameAndOtherFieldsAreNotTaken) {
    Write("NAME=\"Test\"\nVERSION=\"1.0\"\nPRETTY_NAME=\"Test OS 1.0\"\nID=test\n");
    std::string caption = "untouched";
    ASSERT_TRUE(ReadOsCaptionFrom(path_, caption));
    EXPECT_EQ("Test OS 1.0", caption);
    // An empty PRETTY_NAME names the system with an empty text, which the profile makes "unknown".
    Write("PRETTY_NAME=\"\"\n");
    // `caption` still holds "Test OS 1.0" from the first read, so the next check shows that an
    // empty name replaces it.
    EXPECT_TRUE(ReadOsCaptionFrom(path_, caption));
    EXPECT_EQ("", caption);
}

TEST_F(OsRelease, MissingFileOrFieldGivesNoCaption) {
    std::string caption = "untouched";
    EXPECT_FALSE(ReadOsCaptionFrom(path_, caption));
    Write("NAME=\"Only a name\"\n");
    EXPECT_FALSE(ReadOsCaptionFrom(path_, caption));
    EXPECT_EQ("untouched", caption);
}

TEST(OsCaption, IsThisSystemsPrettyName) {
    std::string expected;
    if (!ReadOsReleaseField("/etc/os-release", "PRETTY_NAME", expected))
        KELO_SKIP_MISSING("os-release");
    std::string caption;
    ASSERT_TRUE(ReadOsCaption(caption));
    EXPECT_EQ(expected, caption);
}

// Switches the process's character type to a locale for one test and back afterwards.
class CtypeLocale {
  public:
    // A null locale name only queries the current setting. The result is copied into a string
    // because a later setlocale call may overwrite the returned buffer.
    explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        // A locale that is not installed gives null and leaves the setting as it was, so the
        // destructor then changes nothing.
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string saved_;
    bool ok_ = false;
};

TEST_F(OsRelease, CharactersTheCodePageLacksAreDroppedFromTheCaption) {
    // Must stay alive until the last check, since the conversion depends on the locale in force.
    CtypeLocale gbk("zh_CN.gbk");
    if (!gbk.ok()) KELO_SKIP_MISSING("gbk-locale");
    // "中文 ก? OS": the Chinese characters exist in code page 936, the Thai one does not, and
    // the caption's own '?' goes as well.
    Write("PRETTY_NAME=\"\xE4\xB8\xAD\xE6\x96\x87 \xE0\xB8\x81? OS\"\n");
    std::string caption;
    ASSERT_TRUE(ReadOsCaptionFrom(path_, caption));
    EXPECT_EQ("\xD6\xD0\xCE\xC4 ?? OS", caption);
    // CaptionText drops both question marks, and the spaces on either side of them remain as two.
    EXPECT_EQ("\xD6\xD0\xCE\xC4  OS", host_profile_detail::CaptionText(caption));
}

}  // namespace
