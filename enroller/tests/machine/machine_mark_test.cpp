// Machine mark: digest and decimal helpers, candidate folders, the mark files, the kept copy, and
// the mark as separate processes get it.
#include "machine/machine_mark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capability.h"
#include "machine/mark_files.h"
#include "machine/mark_test_support.h"
#include "platform/text.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kMarkA(32, 'a');
const std::string kMarkD = "d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0";
const std::string kMarkE = "e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1";

TEST(Md5Hex, GivesTheLowerCaseDigestOfTheBytes) {
    const std::pair<std::string, const char*> cases[] = {
        // RFC 1321 test suite.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Every byte counts, NUL and code page 936 bytes included.
        {std::string("\x00\xff\xb3\xc9 mark", 9), "ee03cb7c90b2f29a6f29857a4346bb2f"},
        {"550e8400-e29b-11d4-a716-446655440000_12345", "e194855f32689aa7c377a5acf3c0589d"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.first), c.second) << c.first;
}

TEST(Int64ToDecimal, WritesSignAndDigitsOnly) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {32767, "32767"},
        {1000000, "1000000"},
        {1734400000, "1734400000"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(Int64ToDecimal(c.first), c.second);
}

bool FixedDE(const char* root) {
    return root[0] == 'D' || root[0] == 'e' || root[0] == 'C';
}

TEST(MarkFolders, FixedDrivesOtherThanTheSystemDriveInDriveOrder) {
    struct Case {
        std::string drives;  // NUL-separated roots, ending in an empty entry
        char system;
        std::vector<std::string> folders;
    };
    const std::string pf = "Program Files\\Common Files";
    const std::string pf86 = "Program Files (x86)\\Common Files";
    const Case cases[] = {
        {std::string("A:\\\0C:\\\0D:\\\0e:\\\0F:\\\0\0", 21),
         'C',
         {"D:\\" + pf, "D:\\" + pf86, "e:\\" + pf, "e:\\" + pf86}},
        // The system drive letter compares without case.
        {std::string("C:\\\0D:\\\0\0", 9), 'd', {"C:\\" + pf, "C:\\" + pf86}},
        {std::string("C:\\\0\0", 5), 'C', {}},
        {std::string("\0", 1), 'C', {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> folders;
        mark_detail::MarkFoldersFromDrives(c.drives.data(), c.system, FixedDE, folders);
        EXPECT_EQ(folders, c.folders);
    }
}

// Candidate folders of our own, in a temporary folder.
class MarkFilesTest : public ::testing::Test {
  protected:
    std::string Folder(const std::string& name) const {
        return temp_.Path() + mark_detail::PathSeparator() + name;
    }
    std::string File(const std::string& name) const {
        const char sep = mark_detail::PathSeparator();
        return Folder(name) + sep + "Hostsigil" + sep + "mark.dat";
    }
    TempFolder temp_;
};

TEST_F(MarkFilesTest, ReadTakesTheFirstFileOfExactly32BytesInListOrder) {
    ASSERT_TRUE(WriteWholeFile(File("long"), kMarkA + "\n"));
    fs::create_directories(File("folder"));
    ASSERT_TRUE(WriteWholeFile(File("short"), kMarkA.substr(1)));
    ASSERT_TRUE(WriteWholeFile(File("d"), kMarkD));
    ASSERT_TRUE(WriteWholeFile(File("e"), kMarkE));
    const std::vector<std::string> folders = {Folder("missing"), Folder("long"), Folder("folder"),
                                              Folder("short"),   Folder("d"),    Folder("e")};
    std::string mark = "untouched";
    ASSERT_TRUE(mark_detail::ReadMarkFromFolders(folders, mark));
    EXPECT_EQ(mark, kMarkD);

    mark = "untouched";
    EXPECT_FALSE(mark_detail::ReadMarkFromFolders(
        {Folder("missing"), Folder("long"), Folder("folder"), Folder("short")}, mark));
    EXPECT_EQ(mark, "untouched");
}

TEST_F(MarkFilesTest, WriteGoesToTheFirstExistingFolderThatTakesIt) {
    fs::create_directories(File("blocked"));  // mark.dat is a folder here
    fs::create_directories(Folder("open"));
    fs::create_directories(Folder("later"));
    mark_detail::WriteMarkToFolders(
        {Folder("missing"), Folder("blocked"), Folder("open"), Folder("later")}, kMarkA);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(File("open"), content));
    EXPECT_EQ(content, kMarkA);
    EXPECT_FALSE(fs::exists(Folder("missing")));
    EXPECT_TRUE(fs::is_directory(File("blocked")));
    EXPECT_FALSE(fs::exists(File("later")));
}

TEST_F(MarkFilesTest, WithoutAnExistingFolderTheFirstCandidateIsCreated) {
    mark_detail::WriteMarkToFolders({Folder("first\\deep"), Folder("second")}, kMarkD);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(File("first\\deep"), content));
    EXPECT_EQ(content, kMarkD);
    EXPECT_FALSE(fs::exists(Folder("second")));
}

TEST_F(MarkFilesTest, WriteMarkFileFailsOnAFolderInTheWay) {
    fs::create_directories(File("blocked"));
    EXPECT_FALSE(WriteMarkFile(Folder("blocked"), kMarkA));
    EXPECT_TRUE(fs::is_directory(File("blocked")));
    EXPECT_TRUE(WriteMarkFile(Folder("fresh"), kMarkA));
    EXPECT_EQ(fs::file_size(File("fresh")), 32u);
}

const char kPrintHere[] = "1111aaaa-2222-3333-4444-5555bbbbcccc";
const char kPrintThere[] = "99999999-8888-7777-6666-555555555555";

// The fingerprint beside each mark.dat: read with the mark it stands beside, written with each
// mark written, and counted as none when damaged.
TEST_F(MarkFilesTest, TheFingerprintBesideAMarkFileGoesWithThatFile) {
    const char sep = mark_detail::PathSeparator();
    const auto print = [&](const std::string& name) {
        return Folder(name) + sep + "Hostsigil" + sep + "fingerprint.dat";
    };
    ASSERT_TRUE(WriteWholeFile(File("short"), kMarkA.substr(1)));
    ASSERT_TRUE(WriteWholeFile(print("short"), kPrintThere));
    ASSERT_TRUE(WriteWholeFile(File("d"), kMarkD));
    ASSERT_TRUE(WriteWholeFile(print("d"), kPrintHere));
    ASSERT_TRUE(WriteWholeFile(File("e"), kMarkE));
    std::string mark, fingerprint = "untouched";
    ASSERT_TRUE(
        mark_detail::ReadMarkFromFolders({Folder("short"), Folder("d")}, mark, &fingerprint));
    EXPECT_EQ(mark, kMarkD);
    EXPECT_EQ(fingerprint, kPrintHere);
    fingerprint = "untouched";
    ASSERT_TRUE(mark_detail::ReadMarkFromFolders({Folder("e"), Folder("d")}, mark, &fingerprint));
    EXPECT_EQ(mark, kMarkE);
    EXPECT_EQ(fingerprint, "");

    // Damaged: none.
    const std::string damaged[] = {"", std::string(kPrintHere) + "0", "not a fingerprint",
                                   std::string(kPrintHere) + "\r\n"};
    for (const std::string& content : damaged) {
        ASSERT_TRUE(WriteWholeFile(print("d"), content));
        EXPECT_EQ(mark_detail::ReadFingerprintFile(Folder("d")), "") << content;
    }
    fs::remove(print("d"));
    fs::create_directories(print("d"));
    EXPECT_EQ(mark_detail::ReadFingerprintFile(Folder("d")), "");
    fs::remove(print("d"));

    // Written beside the mark that was written; none given: a stale one goes.
    fs::create_directories(Folder("open"));
    ASSERT_TRUE(WriteWholeFile(print("open"), kPrintThere));
    mark_detail::WriteMarkToFolders({Folder("missing"), Folder("open")}, kMarkA, kPrintHere);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(print("open"), content));
    EXPECT_EQ(content, kPrintHere);
    EXPECT_FALSE(fs::exists(Folder("missing")));
    mark_detail::WriteMarkToFolders({Folder("open")}, kMarkD);
    EXPECT_FALSE(fs::exists(print("open")));
}

TEST_F(MarkFilesTest, UpdateTouchesTheCopiesOfOneMarkOnly) {
    const char sep = mark_detail::PathSeparator();
    const auto print = [&](const std::string& name) {
        return Folder(name) + sep + "Hostsigil" + sep + "fingerprint.dat";
    };
    for (const char* name : {"copied", "also-copied", "other"})
        ASSERT_TRUE(WriteWholeFile(File(name), std::string(name) == "other" ? kMarkE : kMarkD));
    ASSERT_TRUE(WriteWholeFile(print("copied"), kPrintThere));
    ASSERT_TRUE(WriteWholeFile(print("other"), kPrintThere));
    const std::vector<std::string> folders = {Folder("copied"), Folder("also-copied"),
                                              Folder("other"), Folder("missing")};
    // Recording: the mark stays, the fingerprint is written beside each copy of it.
    mark_detail::UpdateMarkInFolders(folders, kMarkD, kMarkD, kPrintHere);
    std::string content;
    for (const char* name : {"copied", "also-copied"}) {
        EXPECT_TRUE(ReadWholeFile(File(name), content) && content == kMarkD) << name;
        EXPECT_TRUE(ReadWholeFile(print(name), content) && content == kPrintHere) << name;
    }
    // Replacing: each copy of the old mark gets the new one.
    mark_detail::UpdateMarkInFolders(folders, kMarkD, kMarkA, kPrintThere);
    for (const char* name : {"copied", "also-copied"}) {
        EXPECT_TRUE(ReadWholeFile(File(name), content) && content == kMarkA) << name;
        EXPECT_TRUE(ReadWholeFile(print(name), content) && content == kPrintThere) << name;
    }
    EXPECT_TRUE(ReadWholeFile(File("other"), content) && content == kMarkE);
    EXPECT_FALSE(fs::exists(Folder("missing")));
}

TEST_F(MarkFilesTest, AFingerprintIsNeverWrittenThroughALinkOrIntoAFolder) {
    const char sep = mark_detail::PathSeparator();
    const std::string print = Folder("d") + sep + "Hostsigil" + sep + "fingerprint.dat";
    // A folder with content in its place stays, and nothing is written.
    ASSERT_TRUE(WriteWholeFile(print + sep + "kept", "x"));
    EXPECT_FALSE(mark_detail::WriteFingerprintFile(Folder("d"), kPrintHere));
    EXPECT_TRUE(fs::exists(print + sep + "kept"));
    fs::remove_all(print);
    // An empty one goes.
    fs::create_directories(print);
    EXPECT_TRUE(mark_detail::WriteFingerprintFile(Folder("d"), kPrintHere));
    std::string content;
    EXPECT_TRUE(ReadWholeFile(print, content) && content == kPrintHere);
#if !defined(_WIN32)
    // A link goes itself; what it names stays as it was.
    const std::string target = Folder("target");
    ASSERT_TRUE(WriteWholeFile(target, kPrintThere));
    fs::remove(print);
    fs::create_symlink(target, print);
    EXPECT_EQ(mark_detail::ReadFingerprintFile(Folder("d")), "");
    EXPECT_TRUE(mark_detail::WriteFingerprintFile(Folder("d"), kPrintHere));
    EXPECT_FALSE(fs::is_symlink(print));
    EXPECT_TRUE(ReadWholeFile(print, content) && content == kPrintHere);
    EXPECT_TRUE(ReadWholeFile(target, content) && content == kPrintThere);
    fs::remove(print);
    fs::create_symlink(Folder("nowhere"), print);
    EXPECT_TRUE(mark_detail::WriteFingerprintFile(Folder("d"), kPrintHere));
    EXPECT_FALSE(fs::exists(Folder("nowhere")));
#endif
}

// The machine's kept copy and spare files (natively in a scratch state folder), emptied for each
// test and put back as they were afterwards.
class MachineMarkTest : public ::testing::Test {
  protected:
    // Every case starts with no stored mark and no mark file; a leftover would decide the case.
    void SetUp() override {
        ClearStoredMark();
        EXPECT_EQ(StoredMark(), "<none>");
        for (const std::string& f : MarkFilePaths()) {
            std::error_code ec;
            fs::remove_all(f, ec);
            EXPECT_FALSE(fs::exists(f)) << f << ": " << ec.message();
        }
    }
    static int MarkFileCount() {
        int n = 0;
        for (const std::string& f : MarkFilePaths()) n += fs::exists(f) ? 1 : 0;
        return n;
    }
    ScratchMarkStore scratch_;
};

TEST_F(MachineMarkTest, AStoredMarkIsReturnedAsIsAndNothingIsWritten) {
    struct Case {
        std::string stored;
        bool binary;
        std::string expected;
    };
#if defined(_WIN32)
    // The value's type is not looked at; binary values show the bytes without a terminator, as a
    // string value written without one may come back on some systems.
    const Case cases[] = {
        {"Not-Hex_But-Kept", false, "Not-Hex_But-Kept"},
        {kMarkA, false, kMarkA},
        {std::string(99, 'x'), false, std::string(99, 'x')},
        {std::string(100, 'M'), true, std::string(100, 'M')},  // fills the buffer
        {std::string("abc\0def", 7), true, "abc"},
    };
#else
    // Any 32 characters and a newline are a mark, taken as stored.
    const Case cases[] = {
        {kMarkA + "\n", false, kMarkA},
        {"Not-Hex_But-Kept-As-It-Is-Stored\n", false, "Not-Hex_But-Kept-As-It-Is-Stored"},
        {std::string(30, 'Z') + "\xB3\xC9\n", false, std::string(30, 'Z') + "\xB3\xC9"},
    };
#endif
    for (const Case& c : cases) {
        SetStoredMark(c.stored, c.binary);
        std::string mark;
        EXPECT_TRUE(GetMachineMark(mark));
        EXPECT_EQ(mark, c.expected);
        EXPECT_EQ(StoredMark(), c.stored);
        EXPECT_EQ(MarkFileCount(), 0);
    }
}

// A kept copy that holds no mark: a new mark is made and stored in its place.
TEST_F(MachineMarkTest, AKeptCopyWithoutAMarkGetsANewMarkStoredEverywhere) {
#if defined(_WIN32)
    const std::string cases[] = {std::string(), std::string(101, 'L')};
#else
    // Not exactly 32 characters and a newline.
    const std::string cases[] = {
        std::string(),   kMarkA.substr(1) + "\n", kMarkA + "a\n", kMarkA,
        kMarkA + "\r\n", kMarkA + "\n\n",         "\n" + kMarkA,
    };
#endif
    for (const std::string& stored : cases) {
        SetStoredMark(stored);
        std::string mark;
        EXPECT_TRUE(GetMachineMark(mark));
        EXPECT_TRUE(IsNewMark(mark)) << mark;
        EXPECT_EQ(StoredMark(), StoredForm(mark));
        const std::vector<std::string> files = MarkFilePaths();
        if (!files.empty()) {
            std::string content;
            EXPECT_TRUE(ReadWholeFile(files.front(), content));
            EXPECT_EQ(content, mark);
        }
    }
}

TEST_F(MachineMarkTest, TheFirstRunMakesTheMarkAndLaterRunsReadIt) {
    std::string untouched = "untouched";
    EXPECT_FALSE(ReadMachineMark(untouched));
    EXPECT_EQ(untouched, "untouched");

    std::string first, again;
    ASSERT_TRUE(GetMachineMark(first));
    EXPECT_TRUE(IsNewMark(first)) << first;
    EXPECT_TRUE(GetMachineMark(again));
    EXPECT_EQ(again, first);
    std::string read;
    EXPECT_TRUE(ReadMachineMark(read));
    EXPECT_EQ(read, first);
    EXPECT_EQ(MarkFileCount(), MarkFilePaths().empty() ? 0 : 1);

    // With every copy gone a different mark is made.
    SetUp();
    std::string other;
    ASSERT_TRUE(GetMachineMark(other));
    EXPECT_TRUE(IsNewMark(other));
    EXPECT_NE(other, first);
}

TEST_F(MachineMarkTest, WriteMachineMarkReportsTheKeptCopyOnly) {
    EXPECT_TRUE(WriteMachineMark(kMarkD, false));
    EXPECT_EQ(StoredMark(), StoredForm(kMarkD));
    EXPECT_EQ(MarkFileCount(), 0);
    EXPECT_TRUE(WriteMachineMark(kMarkE, true));
    EXPECT_EQ(StoredMark(), StoredForm(kMarkE));
    EXPECT_EQ(MarkFileCount(), MarkFilePaths().empty() ? 0 : 1);
}

// Forgetting removes every copy GetMachineMark would read, and says which; the next run makes a
// new mark.
TEST_F(MachineMarkTest, ForgetRemovesEveryCopyAndSaysWhich) {
    std::string mark;
    ASSERT_TRUE(GetMachineMark(mark));
    std::vector<std::string> expected = {KeptPlace()};
    for (const std::string& f : MarkFilePaths())
        if (fs::exists(f)) expected.push_back(f);
    std::vector<std::string> removed, failed;
    EXPECT_TRUE(ForgetMachineMark(removed, failed));
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(removed.size(), MarkFilePaths().empty() ? 1u : 2u);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(StoredMark(), "<none>");
    EXPECT_EQ(MarkFileCount(), 0);
    std::string untouched = "untouched";
    EXPECT_FALSE(ReadMachineMark(untouched));
    EXPECT_EQ(untouched, "untouched");

    // Places without a mark add nothing.
    removed.clear();
    EXPECT_TRUE(ForgetMachineMark(removed, failed));
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(failed.empty());

    std::string next;
    ASSERT_TRUE(GetMachineMark(next));
    EXPECT_TRUE(IsNewMark(next));
    EXPECT_NE(next, mark);
}

TEST_F(MachineMarkTest, ThisProcessMayStoreTheMarkInItsOwnStore) {
    std::string where;
    EXPECT_TRUE(CanStoreMachineMark(where));
    EXPECT_EQ(where, KeptPlace());
}

#if defined(_WIN32)
// Drive tests: under Windows the Wine prefix has fixed drives D: and E: beside the system drive.
// Linux keeps no spare copies: its mark file alone.
class MarkDrivesTest : public MachineMarkTest {
  protected:
    void SetUp() override {
        MachineMarkTest::SetUp();
        files_.clear();
        ListMarkFolders(folders_);
        if (folders_.size() < 4)
            KELO_SKIP_MISSING("fixed-drives") << "the mark lives in the registry alone here";
        const char sep = mark_detail::PathSeparator();
        // Each case starts without Common Files folders (the state keeper puts mark files back).
        for (const std::string& f : folders_) {
            std::error_code ec;
            fs::remove_all(f, ec);
            files_.push_back(f + sep + "Hostsigil" + sep + "mark.dat");
        }
    }
    void Put(size_t index, const std::string& content) {
        ASSERT_TRUE(WriteWholeFile(files_[index], content));
        fs::last_write_time(files_[index], stamp_);
    }
    bool Untouched(size_t index, const std::string& content) {
        std::string now;
        const auto age = fs::last_write_time(files_[index]) - stamp_;
        return ReadWholeFile(files_[index], now) && now == content &&
               age < std::chrono::seconds(2) && age > std::chrono::seconds(-2);
    }
    std::vector<std::string> folders_, files_;
    const fs::file_time_type stamp_ = fs::file_time_type::clock::now() - std::chrono::hours(48);
};

TEST_F(MarkDrivesTest, CandidatesAreTheCommonFilesFoldersOfDAndE) {
    const std::vector<std::string> expected = {
        "D:\\Program Files\\Common Files", "D:\\Program Files (x86)\\Common Files",
        "E:\\Program Files\\Common Files", "E:\\Program Files (x86)\\Common Files"};
    EXPECT_EQ(std::vector<std::string>(folders_.begin(), folders_.begin() + 4), expected);
}

TEST_F(MarkDrivesTest, AFileCopyRepairsTheRegistryAndNoFileIsRewritten) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> files;
        std::string expected;
    };
    const Case cases[] = {
        {"D before E", {{0, kMarkD}, {2, kMarkE}}, kMarkD},
        {"Program Files before (x86)", {{1, kMarkE}, {0, kMarkD}}, kMarkD},
        {"drive order before folder order", {{1, kMarkD}, {2, kMarkE}}, kMarkD},
        {"wrong sizes skipped", {{0, kMarkA + "\r\n"}, {1, kMarkA.substr(2)}, {3, kMarkE}}, kMarkE},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& f : c.files) Put(f.first, f.second);
        std::string mark;
        EXPECT_TRUE(GetMachineMark(mark)) << c.what;
        EXPECT_EQ(mark, c.expected) << c.what;
        EXPECT_EQ(StoredMark(), StoredForm(c.expected)) << c.what;
        for (const auto& f : c.files) EXPECT_TRUE(Untouched(f.first, f.second)) << c.what;
    }
}

TEST_F(MarkDrivesTest, AnEmptyValueIsRepairedFromAFileCopyThatStaysAsItIs) {
    SetStoredMark("");
    Put(0, kMarkD);
    std::string mark;
    EXPECT_TRUE(GetMachineMark(mark));
    EXPECT_EQ(mark, kMarkD);
    EXPECT_EQ(StoredMark(), StoredForm(kMarkD));
    EXPECT_TRUE(Untouched(0, kMarkD));

    // Without a file of exactly 32 bytes an empty value still gets a new mark.
    SetUp();
    SetStoredMark("");
    Put(0, kMarkA + "\n");
    EXPECT_TRUE(GetMachineMark(mark));
    EXPECT_TRUE(IsNewMark(mark));
    EXPECT_EQ(StoredMark(), StoredForm(mark));
}

TEST_F(MarkDrivesTest, A33ByteFileIsIgnoredAndReplacedByANewMark) {
    Put(0, kMarkA + "\n");
    std::string mark;
    EXPECT_TRUE(GetMachineMark(mark));
    EXPECT_TRUE(IsNewMark(mark));
    EXPECT_NE(mark, kMarkA);
    EXPECT_EQ(StoredMark(), StoredForm(mark));
    std::string content;
    EXPECT_TRUE(ReadWholeFile(files_[0], content));  // the first existing candidate takes it
    EXPECT_EQ(content, mark);
}

TEST_F(MarkDrivesTest, AFolderNamedMarkDatMakesTheNextExistingFolderTakeTheMark) {
    fs::create_directories(files_[0]);
    fs::create_directories(folders_[2]);
    std::string mark;
    EXPECT_TRUE(GetMachineMark(mark));
    EXPECT_TRUE(IsNewMark(mark));
    EXPECT_TRUE(fs::is_directory(files_[0]));
    EXPECT_FALSE(fs::exists(files_[1]));
    std::string content;
    EXPECT_TRUE(ReadWholeFile(files_[2], content));
    EXPECT_EQ(content, mark);
}
#endif

// Separate processes of the mark printer, as separate runs of the program on one machine.
TEST_F(MachineMarkTest, SeparateProcessesGetTheSameMark) {
    std::string first, second;
    ASSERT_EQ(RunBesideTest("machine_mark_print", first), 0);
    ASSERT_EQ(RunBesideTest("machine_mark_print", second), 0);
    const std::regex line("1 ([0-9a-f]{32})\\s*");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, line)) << first;
    const std::string mark = m[1];
    EXPECT_EQ(first, second);
    EXPECT_EQ(StoredMark(), StoredForm(mark));

    // Without the registry value the next process gets the mark back from its file copy, where
    // the machine has one, and the registry is repaired.
    ClearStoredMark();
    std::string third;
    ASSERT_EQ(RunBesideTest("machine_mark_print", third), 0);
    ASSERT_TRUE(std::regex_match(third, m, line)) << third;
    if (MarkFilePaths().empty()) {
        EXPECT_NE(m[1], mark);
    } else {
        EXPECT_EQ(m[1], mark);
    }
    EXPECT_EQ(StoredMark(), StoredForm(m[1]));
}

// Runs started at one moment on a machine without a mark: one of them makes it, and every run
// gets that one, which is the stored one.
TEST_F(MachineMarkTest, RunsStartedTogetherGetOneStoredMark) {
    constexpr int kRuns = 8;
    const std::regex line("[01] ([0-9a-f]{32})\\s*");
    for (int round = 0; round < 20; ++round) {
        SetUp();
        std::vector<std::string> outputs(kRuns);
        std::vector<int> codes(kRuns, -1);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back(
                [&, i] { codes[i] = RunBesideTest("machine_mark_print", outputs[i]); });
        for (std::thread& t : runs) t.join();
        std::vector<std::string> marks;
        for (int i = 0; i < kRuns; ++i) {
            std::smatch m;
            ASSERT_EQ(codes[i], 0) << outputs[i];
            ASSERT_TRUE(std::regex_match(outputs[i], m, line)) << outputs[i];
            marks.push_back(m[1]);
        }
        const std::string stored = StoredMark();
        for (const std::string& mark : marks)
            ASSERT_EQ(StoredForm(mark), stored) << "round " << round;
    }
}

// A run that ends while it holds the lock keeps the next run from nothing: the next one takes the
// lock (left behind, or handed over as abandoned) and makes and stores the mark.
TEST_F(MachineMarkTest, ARunThatDiesHoldingTheLockDoesNotStopTheNext) {
    std::string output;
    ASSERT_EQ(RunBesideTest("machine_mark_print", output, "--die-holding-lock"), 9) << output;
    ASSERT_EQ(output.substr(0, 4), "held");
    ASSERT_EQ(RunBesideTest("machine_mark_print", output), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(output, m, std::regex("1 ([0-9a-f]{32})\\s*"))) << output;
    EXPECT_EQ(StoredMark(), StoredForm(m[1]));
}

}  // namespace
