// The machine mark and the fingerprint of the machine that made it, natively over the fake
// firmware (fingerprint_os_fake_posix.cpp: KELO_TEST_FIRMWARE_UUID is the machine's UUID): a
// mark made here is kept, an earlier version's mark gains the fingerprint, a copied mark is
// replaced once however many runs start together, a machine without a fingerprint keeps today's
// behaviour, and damaged fingerprints count as none.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "env_override_posix.h"
#include "machine/machine_mark.h"
#include "machine/mark_test_support.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kMarkA(32, 'a');
const char kHere[] = "1111aaaa-2222-3333-4444-5555bbbbcccc";
const char kHereUpper[] = "1111AAAA-2222-3333-4444-5555BBBBCCCC";
const char kThere[] = "99999999-8888-7777-6666-555555555555";
const char kMadeElsewhere[] = u8"在另一台机器上生成";

class MarkFingerprintTest : public ::testing::Test {
  protected:
    std::string FingerprintPath() const { return scratch_.Folder() + "/fingerprint"; }
    std::string StoredFingerprint() const {
        std::string content;
        if (!fs::is_regular_file(fs::symlink_status(FingerprintPath())) ||
            !ReadWholeFile(FingerprintPath(), content))
            return "<none>";
        return content;
    }
    // The mark and, when given, the fingerprint file's whole content.
    void Store(const std::string& mark, const char* fingerprintFile) {
        SetStoredMark(StoredForm(mark));
        std::error_code ec;
        fs::remove_all(FingerprintPath(), ec);
        if (fingerprintFile) ASSERT_TRUE(WriteWholeFile(FingerprintPath(), fingerprintFile));
    }
    // GetMachineMark on a machine with the UUID `machine` (null: none readable); its standard
    // error goes to `err`.
    std::string Get(const char* machine, std::string& err) {
        EnvOverride firmware("KELO_TEST_FIRMWARE_UUID", machine);
        std::string mark;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(GetMachineMark(mark));
        err = testing::internal::GetCapturedStderr();
        return mark;
    }
    ScratchMarkStore scratch_;
};

// The rule, as a table: what is stored, the machine's UUID, and what comes of it.
TEST_F(MarkFingerprintTest, TheStoredFingerprintDecidesWhetherTheMarkIsKept) {
    const std::string here = std::string(kHere) + "\n";
    const std::string there = std::string(kThere) + "\n";
    const std::string hereUpper = std::string(kHereUpper) + "\n";
    struct Case {
        const char* what;
        const char* storedFingerprint;  // the file beside kMarkA; null: none
        const char* machine;            // null: no UUID readable
        bool kept;
        std::string fingerprintAfter;
    };
    const Case cases[] = {
        {"made here", here.c_str(), kHere, true, here},
        {"made here, upper case stored", hereUpper.c_str(), kHere, true, hereUpper},
        {"an earlier version's mark", nullptr, kHere, true, here},
        {"made on another machine", there.c_str(), kHere, false, here},
        {"this machine has none", there.c_str(), nullptr, true, there},
        {"this machine has none, none stored", nullptr, nullptr, true, "<none>"},
        {"a placeholder is none", there.c_str(), "03000200-0400-0500-0006-000700080009", true,
         there},
        {"all zeros is none", nullptr, "00000000-0000-0000-0000-000000000000", true, "<none>"},
        {"this machine's in upper case", here.c_str(), kHereUpper, true, here},
        // Damaged records count as none: this machine's replaces them and the mark stays.
        {"empty", "", kHere, true, here},
        {"without its newline", kHere, kHere, true, here},
        {"too long", "1111aaaa-2222-3333-4444-5555bbbbcccc1\n", kHere, true, here},
        {"not a UUID", "not a fingerprint at all, not one bit\n", kHere, true, here},
        {"a placeholder stored", "ffffffff-ffff-ffff-ffff-ffffffffffff\n", kHere, true, here},
    };
    for (const Case& c : cases) {
        Store(kMarkA, c.storedFingerprint);
        std::string err;
        const std::string mark = Get(c.machine, err);
        if (c.kept) {
            EXPECT_EQ(mark, kMarkA) << c.what;
            EXPECT_EQ(err, "") << c.what;
        } else {
            EXPECT_TRUE(IsNewMark(mark) && mark != kMarkA) << c.what << ": " << mark;
            // One line, naming both machines.
            EXPECT_NE(err.find(kMadeElsewhere), std::string::npos) << c.what << ": " << err;
            EXPECT_NE(err.find(kThere), std::string::npos) << err;
            EXPECT_NE(err.find(kHere), std::string::npos) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        }
        EXPECT_EQ(StoredMark(), StoredForm(mark)) << c.what;
        EXPECT_EQ(StoredFingerprint(), c.fingerprintAfter) << c.what;
    }
}

TEST_F(MarkFingerprintTest, ANewMarkIsMadeOnceAndKeptOnThisMachine) {
    std::string err;
    const std::string first = Get(kHere, err);
    EXPECT_TRUE(IsNewMark(first));
    EXPECT_EQ(StoredFingerprint(), std::string(kHere) + "\n");
    EXPECT_EQ(Get(kHere, err), first);
    EXPECT_EQ(err, "");

    // The copy taken to another machine gets a mark of its own there, and keeps it.
    const std::string there = Get(kThere, err);
    EXPECT_NE(there, first);
    EXPECT_NE(err.find(kMadeElsewhere), std::string::npos);
    EXPECT_EQ(Get(kThere, err), there);
    EXPECT_EQ(err, "");
    EXPECT_EQ(StoredFingerprint(), std::string(kThere) + "\n");

    // A new mark on a machine without a UUID leaves no fingerprint of another machine beside it.
    ClearStoredMark();
    const std::string none = Get(nullptr, err);
    EXPECT_TRUE(IsNewMark(none));
    EXPECT_EQ(StoredFingerprint(), "<none>");
}

// A fingerprint's place holding a folder or a link: no fingerprint; the link itself is replaced
// by this machine's and what it names stays as it was.
TEST_F(MarkFingerprintTest, AFolderOrALinkInTheFingerprintsPlaceIsNone) {
    TempFolder outside;
    const std::string target = outside.Path() + "/elsewhere";
    ASSERT_TRUE(WriteWholeFile(target, std::string(kHere) + "\n"));
    const std::string foreign = outside.Path() + "/foreign";
    ASSERT_TRUE(WriteWholeFile(foreign, std::string(kThere) + "\n"));
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string fingerprintAfter;
    };
    const std::string here = std::string(kHere) + "\n";
    const Case cases[] = {
        {"a link to this machine's", [&](const std::string& p) { fs::create_symlink(target, p); },
         here},
        {"a link to another's", [&](const std::string& p) { fs::create_symlink(foreign, p); },
         here},
        {"a dangling link",
         [&](const std::string& p) { fs::create_symlink(outside.Path() + "/missing", p); }, here},
        {"an empty folder", [](const std::string& p) { fs::create_directories(p); }, here},
        {"a folder with a file",
         [](const std::string& p) { WriteWholeFile(p + "/" + kThere, kThere); }, here},
    };
    for (const Case& c : cases) {
        Store(kMarkA, nullptr);
        c.make(FingerprintPath());
        std::string stored, machine;
        {
            EnvOverride firmware("KELO_TEST_FIRMWARE_UUID", kHere);
            EXPECT_EQ(CheckMachineMark(stored, machine), MarkOrigin::Unrecorded) << c.what;
        }
        std::string err;
        EXPECT_EQ(Get(kHere, err), kMarkA) << c.what;
        EXPECT_EQ(StoredFingerprint(), c.fingerprintAfter) << c.what;
        std::string content;
        EXPECT_TRUE(ReadWholeFile(target, content) && content == here) << c.what;
        EXPECT_TRUE(ReadWholeFile(foreign, content) && content == std::string(kThere) + "\n");
        EXPECT_FALSE(fs::exists(outside.Path() + "/missing")) << c.what;
    }
}

TEST_F(MarkFingerprintTest, CheckTellsWhereTheMarkWasMadeAndWritesNothing) {
    struct Case {
        const char* what;
        bool mark;
        const char* storedFingerprint;
        const char* machine;
        MarkOrigin origin;
    };
    const std::string here = std::string(kHere) + "\n";
    const std::string there = std::string(kThere) + "\n";
    const Case cases[] = {
        {"none yet", false, nullptr, kHere, MarkOrigin::None},
        {"none yet, no UUID", false, nullptr, nullptr, MarkOrigin::None},
        {"made here", true, here.c_str(), kHere, MarkOrigin::ThisMachine},
        {"unrecorded", true, nullptr, kHere, MarkOrigin::Unrecorded},
        {"made elsewhere", true, there.c_str(), kHere, MarkOrigin::OtherMachine},
        {"no UUID here", true, there.c_str(), nullptr, MarkOrigin::Unknown},
    };
    for (const Case& c : cases) {
        ClearStoredMark();
        if (c.mark) Store(kMarkA, c.storedFingerprint);
        EnvOverride firmware("KELO_TEST_FIRMWARE_UUID", c.machine);
        std::string stored = "untouched", machine = "untouched";
        EXPECT_EQ(CheckMachineMark(stored, machine), c.origin) << c.what;
        const std::string file = c.mark && c.storedFingerprint ? c.storedFingerprint : "";
        EXPECT_EQ(stored, file.substr(0, 36)) << c.what;
        EXPECT_EQ(machine, c.machine ? c.machine : "") << c.what;
        EXPECT_EQ(StoredMark(), c.mark ? StoredForm(kMarkA) : "<none>") << c.what;
        EXPECT_EQ(StoredFingerprint(),
                  c.mark && c.storedFingerprint ? c.storedFingerprint : "<none>")
            << c.what;
    }
}

TEST_F(MarkFingerprintTest, ForgettingRemovesTheFingerprintWithTheMark) {
    std::string err;
    Get(kHere, err);
    ASSERT_NE(StoredFingerprint(), "<none>");
    std::vector<std::string> removed, failed;
    EXPECT_TRUE(ForgetMachineMark(removed, failed));
    EXPECT_EQ(removed, std::vector<std::string>{KeptPlace()});
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(StoredFingerprint(), "<none>");
    EXPECT_FALSE(fs::exists(fs::symlink_status(FingerprintPath())));
}

// Twelve runs started together on a fresh clone (a mark with another machine's fingerprint):
// one of them replaces it and says so, and every run gets that new mark, which is the stored one.
TEST_F(MarkFingerprintTest, RunsStartedTogetherOnAFreshCloneGetOneNewMark) {
    constexpr int kRuns = 12;
    EnvOverride firmware("KELO_TEST_FIRMWARE_UUID", kHere);
    const std::regex printed("(?:^|\n)1 ([0-9a-f]{32})\\s*$");
    for (int round = 0; round < 10; ++round) {
        Store(kMarkA, (std::string(kThere) + "\n").c_str());
        std::vector<std::string> outputs(kRuns);
        std::vector<int> codes(kRuns, -1);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back(
                [&, i] { codes[i] = RunBesideTest("machine_mark_print", outputs[i], "2>&1"); });
        for (std::thread& t : runs) t.join();
        int told = 0;
        for (int i = 0; i < kRuns; ++i) {
            std::smatch m;
            ASSERT_EQ(codes[i], 0) << outputs[i];
            ASSERT_TRUE(std::regex_search(outputs[i], m, printed)) << outputs[i];
            ASSERT_NE(m[1], kMarkA) << "round " << round;
            ASSERT_EQ(StoredForm(m[1]), StoredMark()) << "round " << round;
            told += outputs[i].find(kMadeElsewhere) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(told, 1) << "round " << round;
        EXPECT_EQ(StoredFingerprint(), std::string(kHere) + "\n");
    }
}

}  // namespace
