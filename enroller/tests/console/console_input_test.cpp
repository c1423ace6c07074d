// Reading at the console prompts: the account's "%s" word rules, the password's rest of the
// line, and the 259-byte bound of both.
#include "console/console_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Reader = bool (*)(std::FILE*, char (&)[kInputBufferSize]);

// Reads values from a stream holding the input, one read of each reader in turn.
std::vector<std::string> Values(const std::string& input, const std::vector<Reader>& readers) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    if (!in) return {};
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    std::vector<std::string> values;
    for (Reader read : readers) {
        char buffer[kInputBufferSize];
        std::memset(buffer, 0, sizeof(buffer));
        const bool got = read(in, buffer);
        EXPECT_EQ(got, buffer[0] != '\0') << input.substr(0, 80);
        values.emplace_back(buffer);
    }
    std::fclose(in);
    return values;
}

// Reads words until a read finds none.
std::vector<std::string> Words(const std::string& input, size_t reads) {
    return Values(input, std::vector<Reader>(reads, ReadWord));
}

TEST(ReadWord, FollowsTheScanfWordRules) {
    struct Case {
        std::string input;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"alice\nsecret\n", {"alice", "secret", ""}},
        {"alice secret\n", {"alice", "secret", ""}},
        {"\n\n  \talice\r\n\n\v\fsecret", {"alice", "secret", ""}},
        {"alice\tsecret third\n", {"alice", "secret", "third"}},
        {"", {"", "", ""}},
        {"\n\n \n", {"", "", ""}},
        {"alice\n", {"alice", "", ""}},
        {"\xD5\xC5\xC8\xFD p&w=d\n", {"\xD5\xC5\xC8\xFD", "p&w=d", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Words(c.input, 3), c.words) << c.input;
}

TEST(ReadWord, KeepsTheFirst259BytesAndDropsTheRestOfTheWord) {
    const std::string exact(259, 'a');
    EXPECT_EQ(Words(exact + " pw\n", 2), (std::vector<std::string>{exact, "pw"}));
    const std::string longer = std::string(259, 'b') + std::string(5000, 'c');
    EXPECT_EQ(Words(longer + "\npw\n", 2), (std::vector<std::string>{std::string(259, 'b'), "pw"}));
}

// What the dialogue reads from the input: the account as a word, then the password as the rest
// of a line, then (to see what the password read left behind) one more word.
std::vector<std::string> AccountPasswordAndNext(const std::string& input) {
    return Values(input, {ReadWord, ReadRestOfLine, ReadWord});
}

TEST(ReadRestOfLine, KeepsThePasswordAsTyped) {
    struct Case {
        std::string input;
        std::vector<std::string> values;  // account, password, the word after them
    };
    const std::string p259(259, 'p');
    const Case cases[] = {
        {"alice\nS3cret pass\n", {"alice", "S3cret pass", ""}},
        {"alice\n  two  inner   spaces\nnext\n", {"alice", "two  inner   spaces", "next"}},
        {"alice\n \t S3cret pass \t \r\n", {"alice", "S3cret pass", ""}},
        {"alice\npa\tss\n", {"alice", "pa\tss", ""}},
        {"alice\n\n\n  \t\n pw x\n", {"alice", "pw x", ""}},
        {"alice\nno line end", {"alice", "no line end", ""}},
        // Both on one line: the account is the first word, the password the rest of the line.
        {"alice secret\n", {"alice", "secret", ""}},
        {"alice  secret  two \nnext\n", {"alice", "secret  two", "next"}},
        // A line of white space only reads nothing.
        {"alice\n   \t ", {"alice", "", ""}},
        {"alice\n", {"alice", "", ""}},
        // Code page 936 text: its bytes as typed, spaces kept.
        {"\xC0\xEE\xCB\xC4\n\xC3\xDC \xC2\xEB 1\n",
         {"\xC0\xEE\xCB\xC4", "\xC3\xDC \xC2\xEB 1", ""}},
        // Bytes no code page gives meaning to: sent as typed.
        {"alice\n\xFF\xFE x\x81\n", {"alice", "\xFF\xFE x\x81", ""}},
        // An overlong line: its first 259 bytes, the rest of the line dropped.
        {"alice\n" + p259 + std::string(5000, 'q') + " q\nnext\n", {"alice", p259, "next"}},
        {"alice\n" + p259 + "\nnext\n", {"alice", p259, "next"}},
        // The cut comes first; white space it leaves at the end is dropped.
        {"alice\n" + std::string(257, 'p') + "  q\nnext\n",
         {"alice", std::string(257, 'p'), "next"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountPasswordAndNext(c.input), c.values) << c.input.substr(0, 80);
}

}  // namespace
