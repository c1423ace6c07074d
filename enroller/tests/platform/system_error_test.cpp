// A system error in the system's own words: one line, never empty, the number shown where the
// system has no text for it; and which errors mean that rights were lacking.
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

struct Known {
    unsigned long error;
    bool lackOfRights;
};

#ifdef _WIN32
const Known kKnown[] = {
    {ERROR_ACCESS_DENIED, true}, {ERROR_PRIVILEGE_NOT_HELD, true}, {ERROR_FILE_NOT_FOUND, false}};
const unsigned long kUnknown = 0x2000ABCD;  // a customer code no system text names
#else
const Known kKnown[] = {{EACCES, true}, {EPERM, true}, {ENOENT, false}};
const unsigned long kUnknown = 99999;
#endif

TEST(SystemErrorText, TheSystemsWordsOnOneLine) {
    for (const Known& k : kKnown) {
        const std::string text = SystemErrorText(k.error);
        EXPECT_FALSE(text.empty()) << k.error;
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
        EXPECT_NE(' ', text.back()) << text;
        EXPECT_EQ(k.lackOfRights, IsLackOfRights(k.error)) << k.error;
#ifdef _WIN32
        // The system's text, then its number in hex.
        char number[16];
        wsprintfA(number, " (0x%08lX)", k.error);
        ASSERT_GT(text.size(), std::strlen(number)) << text;
        EXPECT_EQ(number, text.substr(text.size() - std::strlen(number))) << text;
#endif
    }
    const std::string unknown = SystemErrorText(kUnknown);
    EXPECT_FALSE(unknown.empty());
#ifdef _WIN32
    EXPECT_EQ("0x2000ABCD", unknown);
#else
    EXPECT_NE(std::string::npos, unknown.find("99999")) << unknown;
#endif
}

}  // namespace
