// Code-page conversion and percent-encoding, in the process's ANSI code page.
#include "platform/encoding.h"
#include "capability.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const char kGbkZhongWen[] = "\xD6\xD0\xCE\xC4";           // 中文 in code page 936
const char kUtf8ZhongWen[] = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
const char kUtf8Thai[] = "\xE0\xB8\x81";                  // a letter code page 936 lacks

// Selects code page 936 as the ANSI code page where the platform allows it.
bool UseCodePage936() {
#if defined(_WIN32)
    return GetACP() == 936;
#else
    return std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr ||
           std::setlocale(LC_CTYPE, "zh_CN.gbk") != nullptr;
#endif
}

class Encoding : public ::testing::Test {
  protected:
    void TearDown() override {
#if !defined(_WIN32)
        std::setlocale(LC_CTYPE, "C");
#endif
    }
};

TEST_F(Encoding, UrlEncodeKeepsUnreservedAndEscapesTheRest) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a+b"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a&b=c", "a%26b%3Dc"},
        {"*!'()", "%2A%21%27%28%29"},
        {"\xB0", "%B0"},
        {"\n", "%0A"},
        {"%+", "%25%2B"},
        {kUtf8ZhongWen, "%E4%B8%AD%E6%96%87"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeText(c.in.c_str()), c.out) << c.in;
    // Bytes with a length: an embedded zero is encoded too.
    const unsigned char withZero[] = {'a', 0, 0xFF};
    EXPECT_EQ(UrlEncode(withZero, 3), "a%00%FF");
}

TEST_F(Encoding, BufferConversionCountsTheTerminatorAndLeavesShortTargetsUntouched) {
    for (auto convert : {&AnsiToUtf8, &Utf8ToAnsi}) {
        EXPECT_EQ(convert(nullptr, nullptr, 0), 0);
        const int32_t need = convert("abc", nullptr, 0);
        EXPECT_EQ(need, 4);

        char exact[4];
        EXPECT_EQ(convert("abc", exact, need), 4);
        EXPECT_STREQ(exact, "abc");

        char shortBuf[3] = {'#', '#', '#'};
        EXPECT_EQ(convert("abc", shortBuf, need - 1), 0);
        EXPECT_EQ(std::string(shortBuf, 3), "###");

        EXPECT_EQ(convert("", nullptr, 0), 1);
    }
}

TEST_F(Encoding, EmptyTextGivesEmptyUtf8String) {
    EXPECT_EQ(AnsiToUtf8String(""), "");
    EXPECT_EQ(AnsiToUtf8String("plain ascii"), "plain ascii");
}

TEST_F(Encoding, CodePage936RoundTrip) {
    if (!UseCodePage936()) KELO_SKIP_MISSING(KELO_CP936);
    EXPECT_EQ(AnsiToUtf8String(kGbkZhongWen), kUtf8ZhongWen);
    EXPECT_EQ(AnsiToUtf8(kGbkZhongWen, nullptr, 0), 7);

    char back[16];
    std::memset(back, '#', sizeof back);
    EXPECT_EQ(Utf8ToAnsi(kUtf8ZhongWen, back, sizeof back), 5);
    EXPECT_STREQ(back, kGbkZhongWen);
}

TEST_F(Encoding, CharacterMissingFromCodePage936BecomesReplacement) {
    if (!UseCodePage936()) KELO_SKIP_MISSING(KELO_CP936);
    const std::string in = std::string("a") + kUtf8Thai + "b";
    char out[16];
    ASSERT_GT(Utf8ToAnsi(in.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "a?b");
}

TEST_F(Encoding, InvalidSequencesAreReplacedNotOverrun) {
    // Each input is copied to a heap block of its exact size, so a read past its end would be
    // caught by the sanitizer build.
    const std::vector<std::string> utf8Inputs = {"\xFF", "ab\xE4\xB8", "\xC0\x80", "\xED\xA0\x80x"};
    for (const std::string& s : utf8Inputs) {
        std::vector<char> exact(s.begin(), s.end());
        exact.push_back('\0');
        const int32_t need = Utf8ToAnsi(exact.data(), nullptr, 0);
        ASSERT_GT(need, 0) << "input " << ::testing::PrintToString(s);
        std::vector<char> out(static_cast<size_t>(need), '#');
        EXPECT_EQ(Utf8ToAnsi(exact.data(), out.data(), need), need);
        EXPECT_EQ(out.back(), '\0');
    }
    if (UseCodePage936()) {
        for (const std::string& s :
             {std::string("\x81"), std::string("a\xFF\xFF"), std::string("\xD6")}) {
            std::vector<char> exact(s.begin(), s.end());
            exact.push_back('\0');
            std::string utf8 = AnsiToUtf8String(exact.data());
            EXPECT_FALSE(utf8.empty()) << ::testing::PrintToString(s);
        }
    }
}

// A long text converts as its pieces do: runs of clean text long enough to fill the blocks the
// conversion works in, now and then broken by bytes or characters that must be replaced.
TEST_F(Encoding, LongTextConvertsLikeItsPieces) {
    const bool cp936 = UseCodePage936();
    const std::string utf8Clean = std::string("a") + kUtf8ZhongWen + "b";
    const std::string utf8Bad = std::string(kUtf8Thai) + "\xFF";
    const std::string ansiClean = cp936 ? std::string("a") + kGbkZhongWen + "b" : utf8Clean;
    const std::string ansiBad = "\xFF";
    const struct {
        const char* name;
        std::string clean;
        std::string bad;
        int32_t (*convert)(const char*, char*, int32_t);
    } cases[] = {{"to ANSI", utf8Clean, utf8Bad, Utf8ToAnsi},
                 {"to UTF-8", ansiClean, ansiBad, AnsiToUtf8}};
    const auto convert = [](int32_t (*f)(const char*, char*, int32_t), const std::string& in) {
        const int32_t need = f(in.c_str(), nullptr, 0);
        if (need <= 0) return std::string("(failed)");
        std::string out(static_cast<size_t>(need), '#');
        if (f(in.c_str(), &out[0], need) != need || out.back() != '\0') return std::string("(failed)");
        out.pop_back();
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clean = convert(c.convert, c.clean);
        const std::string bad = convert(c.convert, c.bad);
        ASSERT_NE(bad, c.bad) << "the bad piece needs replacing";
        std::string text;
        std::string expected;
        for (int run = 0; run < 6; ++run) {
            for (int i = 0; i < 7000 + 1000 * run; ++i) {
                text += c.clean;
                expected += clean;
            }
            text += c.bad;
            expected += bad;
        }
        EXPECT_TRUE(convert(c.convert, text) == expected);
    }
}

// The whole-text form gives what the buffer form writes, up to its terminator, in every code page
// the machine offers; a text it cannot take leaves the output as it was.
TEST_F(Encoding, WholeTextToAnsiMatchesTheBufferConversion) {
    for (const bool cp936 : {false, true}) {
        if (cp936 && !UseCodePage936()) continue;
        SCOPED_TRACE(cp936 ? "code page 936" : "default code page");
        for (const std::string& in : {std::string(), std::string("plain"),
                                      std::string(kUtf8ZhongWen), std::string(kUtf8Thai),
                                      std::string("ab\xE4\xB8"), std::string("\xFF")}) {
            const int32_t need = Utf8ToAnsi(in.c_str(), nullptr, 0);
            ASSERT_GT(need, 0) << ::testing::PrintToString(in);
            std::vector<char> buffer(static_cast<size_t>(need), '#');
            ASSERT_EQ(Utf8ToAnsi(in.c_str(), buffer.data(), need), need);
            std::string whole = "untouched";
            EXPECT_TRUE(Utf8ToAnsiString(in.c_str(), whole));
            EXPECT_EQ(whole, std::string(buffer.data())) << ::testing::PrintToString(in);
        }
    }
    std::string untouched = "untouched";
    EXPECT_FALSE(Utf8ToAnsiString(nullptr, untouched));
    EXPECT_EQ(untouched, "untouched");
}

}  // namespace
