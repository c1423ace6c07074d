// Word reading at the console prompts: the "%s" rules and the 259-byte bound.
#include "console/console_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads words from a stream holding the input until a read finds none.
std::vector<std::string> Words(const std::string& input, size_t reads) {
    std::FILE* in = std::tmpfile();
    EXPECT_NE(in, nullptr);
    if (!in) return {};
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    std::vector<std::string> words;
    for (size_t i = 0; i < reads; ++i) {
        char buffer[kInputBufferSize];
        std::memset(buffer, 0, sizeof(buffer));
        const bool read = ReadWord(in, buffer);
        EXPECT_EQ(read, buffer[0] != '\0');
        words.emplace_back(buffer);
    }
    std::fclose(in);
    return words;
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

}  // namespace
