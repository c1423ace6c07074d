// The command line of the enroller and the password file of a scripted run: what is taken, what
// is refused and why, and that no refused value reaches the bind.
#include "console/options.h"
#include "console/password_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_folder.h"

namespace {

TEST(ParseOptions, PicksTheJobOrSaysWhyTheLineIsRefused) {
    const std::string longName(kMaxValueBytes + 1, 'a');
    struct Case {
        std::vector<std::string> arguments;
        RunMode mode;
        UsageError error;
        std::string subject;
    };
    const Case cases[] = {
        {{}, RunMode::Interactive, UsageError::None, ""},
        {{"--help"}, RunMode::Help, UsageError::None, ""},
        {{"--version"}, RunMode::Version, UsageError::None, ""},
        {{"--check"}, RunMode::Check, UsageError::None, ""},
        {{"--forget-mark"}, RunMode::ForgetMark, UsageError::None, ""},
        {{"--account", "alice", "--password-file", "pw"}, RunMode::Scripted, UsageError::None, ""},
        {{"--password-file=-", "--account=alice"}, RunMode::Scripted, UsageError::None, ""},
        {{"--account", std::string(kMaxValueBytes, 'a'), "--password-file", "pw"},
         RunMode::Scripted,
         UsageError::None,
         ""},
        {{"--account", "\xD5\xC5\xC8\xFD", "--password-file", "pw"},
         RunMode::Scripted,
         UsageError::None,
         ""},
        {{"--bogus"}, RunMode::Interactive, UsageError::UnknownOption, "--bogus"},
        {{"alice"}, RunMode::Interactive, UsageError::UnknownOption, "alice"},
        {{"-h"}, RunMode::Interactive, UsageError::UnknownOption, "-h"},
        {{"--check=yes"}, RunMode::Interactive, UsageError::UnknownOption, "--check=yes"},
        {{"--check", "--check"}, RunMode::Interactive, UsageError::GivenTwice, "--check"},
        {{"--account", "a", "--account", "b", "--password-file", "pw"},
         RunMode::Interactive,
         UsageError::GivenTwice,
         "--account"},
        {{"--account"}, RunMode::Interactive, UsageError::MissingValue, "--account"},
        {{"--account", "alice", "--password-file"},
         RunMode::Interactive,
         UsageError::MissingValue,
         "--password-file"},
        {{"--account", "alice", "--password-file="},
         RunMode::Scripted,
         UsageError::MissingValue,
         "--password-file"},
        {{"--account", "alice"}, RunMode::Scripted, UsageError::AccountWithoutFile, ""},
        {{"--password-file", "pw"}, RunMode::Scripted, UsageError::FileWithoutAccount, ""},
        {{"--account", "", "--password-file", "pw"},
         RunMode::Scripted,
         UsageError::EmptyAccount,
         ""},
        {{"--account", longName, "--password-file", "pw"},
         RunMode::Scripted,
         UsageError::AccountTooLong,
         ""},
        {{"--account",
          "a\xFF"
          "b",
          "--password-file", "pw"},
         RunMode::Scripted,
         UsageError::AccountBadBytes,
         ""},
        {{"--check", "--forget-mark"}, RunMode::Check, UsageError::ModesTogether, "--forget-mark"},
        {{"--help", "--account", "a", "--password-file", "pw"},
         RunMode::Help,
         UsageError::ModesTogether,
         "--account"},
        {{"--set", "cloud_center=c:1"}, RunMode::Set, UsageError::None, ""},
        {{"--set=cloud_center_ca=a=b.pem", "--set", "cloud_center=c"},
         RunMode::Set,
         UsageError::None,
         ""},
        {{"--set"}, RunMode::Interactive, UsageError::MissingValue, "--set"},
        {{"--set", "cloud_center"}, RunMode::Set, UsageError::SetNotNameValue, "cloud_center"},
        {{"--set", "=x"}, RunMode::Set, UsageError::SetNotNameValue, "=x"},
        {{"--set", "version=2"}, RunMode::Set, UsageError::SetUnknownName, "version"},
        {{"--set", "packageNum=2"}, RunMode::Set, UsageError::SetUnknownName, "packageNum"},
        {{"--set", "cloud_center="}, RunMode::Set, UsageError::SetEmptyValue, "cloud_center"},
        {{"--set", "cloud_center=a", "--set", "cloud_center=b"},
         RunMode::Set,
         UsageError::GivenTwice,
         "--set cloud_center"},
        {{"--set", "cloud_center=a", "--check"},
         RunMode::Check,
         UsageError::ModesTogether,
         "--set"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) line += a.substr(0, 20) + " ";
        SCOPED_TRACE(line);
        const Options o = ParseOptions(c.arguments);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.subject, c.subject);
        if (c.error == UsageError::None) {
            EXPECT_EQ(o.mode, c.mode);
        }
    }
    const Options scripted = ParseOptions({"--password-file=-", "--account=a b"});
    EXPECT_EQ(scripted.account, "a b");
    EXPECT_EQ(scripted.passwordFile, "-");
    // Split at the first "=": the value keeps any later one; the order given is kept.
    const Options set = ParseOptions({"--set=cloud_center_ca=a=b.pem", "--set", "cloud_center=c"});
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"cloud_center_ca", "a=b.pem"}, {"cloud_center", "c"}};
    EXPECT_EQ(set.settings, settings);
}

TEST(IsUtf8OrGbk, TakesEitherEncodingAndNothingElse) {
    const struct {
        std::string bytes;
        bool taken;
    } cases[] = {
        {"secret", true},
        {"\xE5\xBC\xA0\xE4\xB8\x89", true},  // UTF-8
        {"\xD5\xC5\xC8\xFD", true},          // GBK
        {"\xF0\x9F\x98\x80", true},          // UTF-8, four bytes
        {"\x81\x40", true},                  // GBK's first double byte
        {"\xFF", false},                     // neither
        {"a\x80"
         "b",
         false},                          // lone 0x80
        {"\xD5", false},                  // a lead byte cut off
        {"\xD5\x7F", false},              // 0x7F is no trail byte
        {"\xC0\xAF\xFF", false},          // overlong UTF-8, and no GBK
        {std::string("a\0b", 3), false},  // a zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(IsUtf8OrGbk(c.bytes), c.taken);
    }
}

TEST(ReadPasswordFile, TakesTheFirstLineOrRefusesTheFile) {
    TempFolder folder;
    const std::string line259(kMaxValueBytes, 'p');
    const struct {
        const char* name;
        std::string content;
        PasswordFileError error;
        std::string password;
    } cases[] = {
        {"plain", "secret\n", PasswordFileError::None, "secret"},
        {"crlf", "secret\r\nsecond line\r\n", PasswordFileError::None, "secret"},
        {"no-line-end", "p w&d", PasswordFileError::None, "p w&d"},
        {"gbk", "\xD5\xC5\xC8\xFD\n", PasswordFileError::None, "\xD5\xC5\xC8\xFD"},
        {"259-bytes", line259 + "\r\n", PasswordFileError::None, line259},
        {"260-bytes", line259 + "p\n", PasswordFileError::TooLong, ""},
        {"very-long", std::string(5000, 'p'), PasswordFileError::TooLong, ""},
        {"empty", "", PasswordFileError::Empty, ""},
        {"empty-first-line", "\nsecret\n", PasswordFileError::Empty, ""},
        {"bad-bytes",
         "se\xFF\xFE"
         "cret\n",
         PasswordFileError::BadBytes, ""},
    };
    unsigned long systemError = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path() + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.content;
        std::string password = "left over";
        EXPECT_EQ(ReadPasswordFile(path, password, systemError), c.error);
        EXPECT_EQ(password, c.password);
    }
    std::string password = "left over";
    EXPECT_EQ(ReadPasswordFile(folder.Path() + "/absent", password, systemError),
              PasswordFileError::Missing);
    EXPECT_EQ(password, "");
    EXPECT_EQ(ReadPasswordFile(folder.Path(), password, systemError), PasswordFileError::IsFolder);
}

}  // namespace
