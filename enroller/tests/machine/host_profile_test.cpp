// The host profile: text replacement, the name query's retry, the OS word, and the whole
// profile of the machine the test runs on with and without configuration files.
#include "machine/host_profile.h"

#include "machine/adapters.h"
#include "platform/text.h"
#include "test_folder.h"
#include "machine/wmi_test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace hp = host_profile_detail;

namespace {

// Checks text replacement, the computer name query, the packed OS word and the collected profile
// against fixed expectations. The scripted name tests hand hp::ReadComputerNameWith a fake query
// whose answers and call records are static, so Reset has to run before each use. The OS word is
// checked with made-up facts first, then with those of the running machine. The profile tests
// write configuration files into a temporary folder and collect from it; values that depend on the
// machine are compared with a second direct query or only required to be non-empty.
TEST(ReplaceAll, Cases) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"Microsoft Windows Server 2008 R2 ?? Enterprise?", "?", "",
         "Microsoft Windows Server 2008 R2  Enterprise"},
        {"no marks", "?", "", "no marks"},
        {"", "?", "", ""},
        {"abc", "", "x", "abc"},       // empty search: nothing changes
        {"aaa", "a", "aa", "aaaaaa"},  // the replacement is never searched again
        {"abab", "ab", "b", "bb"},
        {"xaaay", "aa", "-", "x-ay"},  // left to right, no overlap
        {"??", "?", "?!", "?!?!"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(c.result, text) << c.text << " / " << c.search;
    }
}

// A name query that answers from a script: the first answer, then the retry's.
struct ScriptedName {
    // Call is static and has no object to read from, so the script and the record of calls are
    // static too and carry over between tests.
    static uint32_t firstError;
    static uint32_t firstSize;  // reported on overflow
    static std::string retryName;
    static uint32_t retryError;
    static int calls;
    static uint32_t lastSize;
    static uint32_t Call(char* buffer, uint32_t& size) {
        ++calls;
        lastSize = size;
        if (calls == 1) {
            // Eleven bytes are the ten characters and the terminating zero. The size stays as the
            // caller passed it.
            if (firstError == 0) std::memcpy(buffer, "FIRST-HOST", 11);
            // On overflow only the needed size is reported; the buffer is not written.
            if (firstError == hp::kBufferOverflow) size = firstSize;
            return firstError;
        }
        // Copies no more than the offered size and adds no terminator. With 400 characters and a
        // size of 300 the buffer is filled to its last byte.
        if (retryError == 0)
            std::memcpy(buffer, retryName.data(), std::min<size_t>(size, retryName.size()));
        return retryError;
    }
    static void Reset(uint32_t error, uint32_t size, std::string name, uint32_t retry) {
        firstError = error;
        firstSize = size;
        retryName = std::move(name);
        retryError = retry;
        // Call tells the first query from the retry by this count, so a leftover value would make
        // it skip the first answer.
        calls = 0;
        lastSize = 0;
    }
};
uint32_t ScriptedName::firstError, ScriptedName::firstSize, ScriptedName::retryError,
    ScriptedName::lastSize;
std::string ScriptedName::retryName;
int ScriptedName::calls;

TEST(ReadComputerName, FirstCallSucceeds) {
    ScriptedName::Reset(0, 0, "", 0);
    std::string name = "old";
    EXPECT_EQ(1, hp::ReadComputerNameWith(ScriptedName::Call, name));
    EXPECT_EQ("FIRST-HOST", name);
    EXPECT_EQ(1, ScriptedName::calls);
    // The first query offers 256 bytes.
    EXPECT_EQ(256u, ScriptedName::lastSize);
}

TEST(ReadComputerName, LongNameRetriedWithTheReportedSize) {
    const std::string longName(300, 'N');
    // 300 characters and a terminator need 301 bytes, more than the first offer, so a second query
    // must follow.
    ScriptedName::Reset(hp::kBufferOverflow, 301, longName, 0);
    std::string name;
    EXPECT_EQ(1, hp::ReadComputerNameWith(ScriptedName::Call, name));
    EXPECT_EQ(longName, name);
    EXPECT_EQ(2, ScriptedName::calls);
    EXPECT_EQ(301u, ScriptedName::lastSize);
}

TEST(ReadComputerName, RetryFillingTheWholeBufferIsNotReadPastIt) {
    // The system claims 300 bytes suffice, then writes 300 characters and no terminator.
    ScriptedName::Reset(hp::kBufferOverflow, 300, std::string(400, 'M'), 0);
    std::string name;
    EXPECT_EQ(1, hp::ReadComputerNameWith(ScriptedName::Call, name));
    EXPECT_EQ(std::string(300, 'M'), name);
}

// Error 5 on the retry still returns 1 and clears the old name, while the same error on the first
// query returns 0 and keeps it.
TEST(ReadComputerName, FailingRetryStillCountsAsSuccessWithAnEmptyName) {
    ScriptedName::Reset(hp::kBufferOverflow, 500, "", 5);
    std::string name = "old";
    EXPECT_EQ(1, hp::ReadComputerNameWith(ScriptedName::Call, name));
    EXPECT_EQ("", name);
}

TEST(ReadComputerName, OtherErrorLeavesTheNameUntouched) {
    ScriptedName::Reset(5, 0, "", 0);
    std::string name = "untouched";
    EXPECT_EQ(0, hp::ReadComputerNameWith(ScriptedName::Call, name));
    EXPECT_EQ("untouched", name);
    // Only an overflow leads to a second query.
    EXPECT_EQ(1, ScriptedName::calls);
}

TEST(ReadComputerName, ThisMachineHasAName) {
    std::string name;
    EXPECT_EQ(1, ReadComputerName(name));
    EXPECT_FALSE(name.empty());
}

// Bit 0 is the wow64 flag and the other four facts take five bits each from bits 5, 10, 15 and 20.
// In the third row 0x110 is cut to 0x10, and the word is 0x608E00. The last row fills every field
// and leaves bits 1 to 4 and 25 to 31 clear.
TEST(OsInfoWord, FieldsPackedAndMaskedToFiveBits) {
    struct Case {
        hp::OsFacts facts;
        uint32_t word;
    } cases[] = {
        {{false, 0, 0, 0, 0}, 0u},
        {{true, 0, 0, 0, 0}, 1u},
        {{false, 0x110, 3, 1, 6}, (0x10u << 5) | (3u << 10) | (1u << 15) | (6u << 20)},
        {{true, 0xFFFF, 0xFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0x01FFFFE1u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.word, hp::PackOsInfoWord(c.facts));
        // Nothing is packed above bit 24, so the OS type is always 0.
        EXPECT_EQ(0, hp::OsTypeFromWord(hp::PackOsInfoWord(c.facts)));
    }
    // The type is the five bits from bit 25, so bits 30 and 31 are dropped: a full word gives
    // 0x1F, not 0x7F.
    EXPECT_EQ(0x1F, hp::OsTypeFromWord(0xFFFFFFFFu));
    EXPECT_EQ(3, hp::OsTypeFromWord(3u << 25));
}

TEST(OsInfoWord, ThisMachinesWordHasAVersionAndNothingInTheReservedBits) {
    // The starting value has bits set in both reserved ranges, so a word left unwritten or only
    // partly written would show.
    uint32_t word = 0xDEADBEEF;
    ASSERT_EQ(0, GetOsInfoWord(word));
    EXPECT_EQ(0u, word & 0x1Eu);         // bits 1 to 4
    EXPECT_EQ(0u, word >> 25);           // bits 25 to 31
    EXPECT_NE(0u, (word >> 20) & 0x1F);  // a major version
    hp::OsFacts facts;
    ASSERT_TRUE(hp::ReadOsFacts(facts));
    // A 64-bit test program is never the 32-bit-on-64-bit case.
    if (sizeof(void*) == 8) EXPECT_FALSE(facts.wow64);
}

class HostProfile : public ::testing::Test {
  protected:
    // Creates the parent folders, so nested names work. The stream is a temporary that closes at
    // the end of its statement, so the content is written out before Collect runs.
    void Write(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    struct Profile {
        std::string ip, caption, mac, version, packageNum, computerName;
        // The tests expect 2 and 0, so -1 shows a value that was never set.
        int32_t machineType = -1, osType = -1;
    };
    Profile Collect() {
        Profile p;
        CollectHostProfile(p.ip, p.caption, dir_.string(), p.mac, p.version, p.packageNum,
                           p.machineType, p.osType, p.computerName);
        return p;
    }
    TempFolder temp_{"kelo-profile-"};
    // Initialised from temp_, so it must stay declared after it.
    fs::path dir_{temp_.Path()};
};

TEST_F(HostProfile, ValuesFromTheConfigurationFiles) {
    Write("config.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Data>\n"
          "  <var name=\"cloud_center\" value=\"center.example\"/>\n"
          "  <var name=\"version\" value=\"3.2.1\"/>\n</Data>\n");
    Write("config/other/statistical.xml",
          "<?xml version=\"1.0\" "
          "encoding=\"UTF-8\"?>\n<config><packageNum>P-1024</packageNum></config>\n");
    const Profile p = Collect();
    EXPECT_EQ("3.2.1", p.version);
    EXPECT_EQ("P-1024", p.packageNum);
    EXPECT_EQ(2, p.machineType);
    EXPECT_EQ(0, p.osType);
    std::string name;
    ReadComputerName(name);
    EXPECT_EQ(name, p.computerName);
    EXPECT_FALSE(p.caption.empty());
    EXPECT_EQ(std::string::npos, p.caption.find('?'));
    // The adapter pair is the machine's own choice, or "unknown" for both.
    std::string ip, mac;
    SelectAdapterAddress(ip, mac);
    EXPECT_EQ(ip.empty() ? "unknown" : ip, p.ip);
    EXPECT_EQ(mac.empty() ? "unknown" : mac, p.mac);
}

TEST_F(HostProfile, MissingConfigurationGivesUnknown) {
    const Profile p = Collect();
    EXPECT_EQ("unknown", p.version);
    EXPECT_EQ("unknown", p.packageNum);
    EXPECT_EQ(2, p.machineType);
    EXPECT_EQ(0, p.osType);
    // These three do not depend on the configuration files and must be filled without them.
    for (const std::string* text : {&p.ip, &p.mac, &p.caption}) EXPECT_FALSE(text->empty());
}

// An entry that is present but empty counts the same as a missing file.
TEST_F(HostProfile, EmptyValuesInTheConfigurationGiveUnknown) {
    Write("config.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Data><var name=\"version\" "
          "value=\"\"/></Data>\n");
    Write("config/other/statistical.xml", "<config><packageNum></packageNum></config>\n");
    const Profile p = Collect();
    EXPECT_EQ("unknown", p.version);
    EXPECT_EQ("unknown", p.packageNum);
}

}  // namespace
