// File registry store behind the registry functions on Linux: location, layout, names, atomic
// writes, damaged files and accounts without the rights HKEY_LOCAL_MACHINE needs.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "machine/machine_mark.h"
#include "platform/registry.h"
#include "platform/registry_store_posix.h"
#include "platform/registry_test_support.h"
#include "capability.h"
#include "env_override_posix.h"

namespace {

namespace fs = std::filesystem;
using registry_os::Root;

// Checks the registry functions against real folders and files below a scratch folder. The tests
// write through the registry functions, then inspect, damage or replace the files directly and
// read back through the same functions. Two tests fork a child that gives up rights or file size,
// so the limits never touch the test process; the child answers through a pipe or its exit code,
// and the parent then examines what is left on disk.
class RegistryStoreTest : public ::testing::Test {
  protected:
    std::string Hklm() const { return scratch_.Folder() + "/HKEY_LOCAL_MACHINE"; }
    static std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // The data is the bare text without a terminating zero: "abc" is stored as 3 bytes, which is
    // what the comparisons with Bytes expect.
    static RegistryValue Sz(const std::string& name, const std::string& text) {
        return RegistryValue{registry_os::kRegSz, name, Bytes(text)};
    }
    // The test framework builds a new fixture for each test, so each one starts with its own
    // scratch registry.
    ScratchRegistry scratch_;
};

// Runs `body` in a child process without the rights HKEY_LOCAL_MACHINE needs: as "nobody" when
// this test runs as root, else as this account with the machine folders made read-only. The body
// returns "" or a description of what went wrong.
std::string RunUnprivileged(const std::string& hklm, const std::function<std::string()>& body) {
    // Read and search rights stay, so the child can still look up values. For an ordinary account
    // the missing write bit is what refuses the changes; "nobody" would be refused as a stranger
    // to the folders anyway.
    for (const char* f : {"", "/SOFTWARE", "/SOFTWARE/Hostsigil"}) chmod((hklm + f).c_str(), 0555);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. If a step fails the body is not run and "skip" goes back instead.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            report = "skip";
        if (report.empty()) report = body();
        // _exit ends the child without running exit handlers or destroying the objects it copied
        // from the parent at the fork.
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    // The parent must close its own writing end, or the read below would never see the end of the
    // pipe.
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
    // The pipe is drained before waitpid, so a report larger than the pipe's buffer cannot leave
    // the child blocked while the parent waits for it.
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Write access comes back before the caller goes on to use the folders again.
    for (const char* f : {"", "/SOFTWARE", "/SOFTWARE/Hostsigil"}) chmod((hklm + f).c_str(), 0755);
    // A crash or a failed write must not look like success: the added text makes the report differ
    // from both "" and "skip".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child did not finish)";
    return report;
}

// The number given to RootFolder selects the root. Only 2, the current user, depends on the user's
// environment; the other four share one system folder.
TEST_F(RegistryStoreTest, RootsLiveInTheSystemFolderAndTheUsersHomeUnlessMoved) {
    {
        EnvOverride moved("KELO_REGISTRY_ROOT", nullptr);
        EnvOverride data("XDG_DATA_HOME", "/home/someone/.data");
        EXPECT_EQ(registry_store::RootFolder(1), "/var/lib/kelo/registry/HKEY_LOCAL_MACHINE");
        EXPECT_EQ(registry_store::RootFolder(0), "/var/lib/kelo/registry/HKEY_CLASSES_ROOT");
        EXPECT_EQ(registry_store::RootFolder(3), "/var/lib/kelo/registry/HKEY_USERS");
        EXPECT_EQ(registry_store::RootFolder(4), "/var/lib/kelo/registry/HKEY_CURRENT_CONFIG");
        EXPECT_EQ(registry_store::RootFolder(2),
                  "/home/someone/.data/kelo/registry/HKEY_CURRENT_USER");
        // Without XDG_DATA_HOME the path is built from HOME with .local/share added.
        EnvOverride noData("XDG_DATA_HOME", nullptr);
        EnvOverride home("HOME", "/home/someone");
        EXPECT_EQ(registry_store::RootFolder(2),
                  "/home/someone/.local/share/kelo/registry/HKEY_CURRENT_USER");
    }
    // The overrides ended with the block, so the scratch folder applies again, to the user's root
    // as well.
    EXPECT_EQ(registry_store::RootFolder(2), scratch_.Folder() + "/HKEY_CURRENT_USER");
}

TEST_F(RegistryStoreTest, KeysAreFoldersAndValuesFilesThatOutliveTheirHandles) {
    // The keys Windows always has are there from the first use on.
    EXPECT_TRUE(KeyExists(Root::LocalMachine, "SOFTWARE"));
    EXPECT_TRUE(KeyExists(Root::LocalMachine, "SYSTEM"));
    EXPECT_TRUE(KeyExists(Root::CurrentUser, "Software"));

    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), 0);
    ASSERT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil", Sz("mark", "abc"), false),
              0);
    const std::string folder = Hklm() + "/SOFTWARE/Hostsigil";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_regular_file(folder + "/=mark"));
    // rfind with position 0 can match only at the start of the name, so this rejects names that
    // begin with ".tmp".
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos)
            << "temporary file left: " << e.path();
    // Nothing is held in memory: a fresh open finds the value in the files.
    EXPECT_EQ(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").data, Bytes("abc"));
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndAnyNameFindsItsWayBack) {
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), 0);
    // Both the path and the new name differ from the existing key only in case, so the result is
    // 5, for a key that is already there, and not 0.
    EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\software", "HOSTSIGIL", false), 5);
    ASSERT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil", Sz("Mark", "1"), false),
              0);
    ASSERT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\Software\\hostsigil", Sz("MARK", "2"), false),
              0);
    EXPECT_EQ(ReadValue(Root::LocalMachine, "SOFTWARE\\HOSTSIGIL", "mark").data, Bytes("2"));
    // "Mark" and "MARK" are one value, so the second write replaced the first file and did not add
    // another.
    EXPECT_EQ(std::distance(fs::directory_iterator(Hklm() + "/SOFTWARE/Hostsigil"),
                            fs::directory_iterator()),
              1);

    // Each name is awkward as a file name: a slash would nest, ".." would climb out, "=eq" starts
    // like a value's file, and the last is not valid UTF-8. These seven and Hostsigil make the
    // eight entries counted below.
    for (const std::string name :
         {"a/b", "100%", ".hidden", "..", "=eq", "tab\there", "\xB3\xC9"}) {
        EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", name, false), 0) << name;
        const std::string key = "SOFTWARE\\" + name;
        EXPECT_TRUE(KeyExists(Root::LocalMachine, key)) << name;
        EXPECT_EQ(SetRegistryValue("HKEY_LOCAL_MACHINE\\" + key, Sz(name, name), false), 0);
        EXPECT_EQ(ReadValue(Root::LocalMachine, key, name).data, Bytes(name)) << name;
    }
    // Each stayed one entry of SOFTWARE (no folder was escaped from or nested into).
    EXPECT_EQ(std::distance(fs::directory_iterator(Hklm() + "/SOFTWARE"), fs::directory_iterator()),
              8);
    // One character more than the 255 a key name may have.
    EXPECT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", std::string(256, 'n'), false), 13);
}

TEST_F(RegistryStoreTest, DamagedValueFilesReadAsMissing) {
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), 0);
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil";
    const std::string file = Hklm() + "/SOFTWARE/Hostsigil/=mark";
    ASSERT_EQ(SetRegistryValue(key, Sz("mark", "0123456789abcdef0123456789abcdef"), false), 0);
    // The intact file is the base for the damaged ones, so each case differs from a readable file
    // in one respect.
    std::string good;
    ASSERT_TRUE(ReadWholeFile(file, good));

    struct Case {
        const char* what;
        std::string content;
    };
    std::string flipped = good;
    // Offset 20 lies behind the 16-byte header. One flipped bit leaves the length right, so only a
    // check over the contents can notice it.
    flipped[20] ^= 0x01;
    std::string longer = good;
    // Offset 12 lies in the header, where 0xFF makes the stored length larger than the data that
    // follows.
    longer[12] = static_cast<char>(0xFF);
    const Case cases[] = {
        {"empty", ""},
        {"truncated by one byte", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 16)},
        {"one byte more", good + "x"},
        {"other magic", "XREG" + good.substr(4)},
        {"a data byte changed", flipped},
        {"length beyond the file", longer},
        {"text", "0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(file, c.content));
        EXPECT_FALSE(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").present)
            << c.what;
        std::string mark = "untouched";
        // A failed read must also leave the caller's string alone, hence the preset text.
        EXPECT_FALSE(ReadMachineMark(mark)) << c.what;
        EXPECT_EQ(mark, "untouched");
    }
    // A folder in place of the value file.
    fs::remove(file);
    // Linux lets a folder be opened for reading, so a successful open alone does not prove that
    // there is a value.
    fs::create_directory(file);
    EXPECT_FALSE(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").present);
    // A damaged value is replaced by the next write.
    fs::remove(file);
    ASSERT_TRUE(WriteWholeFile(file, "garbage"));
    EXPECT_EQ(SetRegistryValue(key, Sz("mark", "new"), false), 0);
    EXPECT_EQ(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").data, Bytes("new"));
}

TEST_F(RegistryStoreTest, KeyDeletedUnderAnOpenHandle) {
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Gone", false), 0);
    std::string subKey;
    ScopedRegistryKey key;
    registry_os::Key root = nullptr;
    // `key` stays open across the deletion, while `root` receives the predefined key that the
    // deletion starts from.
    ASSERT_EQ(OpenRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone", subKey, key, root, false), 0);
    ASSERT_EQ(registry_os::DeleteKey(root, "SOFTWARE\\Gone"), 0);
    const unsigned char x = 'x';
    // The write must fail with the deleted-key code and must not bring the folder back, which the
    // last check confirms.
    EXPECT_EQ(registry_os::SetValue(key.Get(), "v", registry_os::kRegSz, &x, 1),
              registry_os::kKeyDeleted);
    EXPECT_FALSE(fs::exists(Hklm() + "/SOFTWARE/Gone"));
}

TEST_F(RegistryStoreTest, WithoutRightsMachineKeysReadButRefuseWritesAsWindowsDoes) {
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), 0);
    ASSERT_EQ(
        SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil", Sz("other", "kept"), false), 0);
    const std::string report = RunUnprivileged(Hklm(), [] {
        std::string failures;
        // A failed expectation in the child would not reach the parent's test result, so failures
        // are gathered as text and returned.
        const auto check = [&failures](bool ok, const char* what) {
            if (!ok) failures += std::string(what) + "; ";
        };
        std::string subKey;
        ScopedRegistryKey key;
        registry_os::Key root = nullptr;
        // Reading is allowed here, but the open asks for all access and is refused as a whole; 16
        // is the result for that.
        check(OpenRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", subKey, key, root, false) == 16,
              "open for all access");
        check(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "New", false) == 16, "create");
        check(SetRegistryValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil",
                               RegistryValue{registry_os::kRegSz, "other", {'x'}}, false) == 16,
              "set");
        ScopedRegistryKey raw;
        // This uses the root left by the refused OpenRegistryKey above, so it depends on `root`
        // being filled in even when the result is 16.
        check(registry_os::CreateKey(root, "SOFTWARE\\New", registry_os::kKeyAllAccess,
                                     raw.Receive()) == registry_os::kAccessDenied,
              "raw create gives access denied");
        check(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "other").data ==
                  std::vector<unsigned char>{'k', 'e', 'p', 't'},
              "read still works");
        // The mark is still made, but cannot be kept.
        std::string first, second;
        // False means only that the mark was not stored; the string must still hold a complete
        // mark of 32 hex digits.
        check(!GetMachineMark(first), "first mark reported as stored");
        check(std::regex_match(first, std::regex("[0-9a-f]{32}")), "first mark format");
        check(!GetMachineMark(second), "second mark reported as stored");
        // With nothing stored, the second call finds no mark to return and makes a new one.
        check(second != first && second.size() == 32, "a later run makes a different mark");
        return failures;
    });
    // Must come before the comparison below, which would count "skip" as a failure.
    if (report == "skip") KELO_SKIP_MISSING("drop-root");
    EXPECT_EQ(report, "");
    // Back in the parent, the files show that the refused calls left no key, no mark and no
    // changed value.
    EXPECT_FALSE(KeyExists(Root::LocalMachine, "SOFTWARE\\New"));
    EXPECT_FALSE(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").present);
    EXPECT_EQ(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "other").data, Bytes("kept"));
}

TEST_F(RegistryStoreTest, AWriteThatFailsHalfWayKeepsTheOldValueWhole) {
    ASSERT_EQ(CreateRegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE", "Hostsigil", false), 0);
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil";
    ASSERT_EQ(SetRegistryValue(key, Sz("mark", "old"), false), 0);
    // A child whose file size limit stops the new value's file after its first kilobyte.
    const pid_t pid = fork();
    if (pid == 0) {
        // The signal's default action would kill the child at the limit; ignored, it lets the
        // write fail with an error that the store has to handle.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 64 KiB against a limit of 1 KiB, so the new file cannot be completed.
        const RegistryValue big{registry_os::kRegBinary, "mark",
                                std::vector<unsigned char>(64 * 1024, 0x5A)};
        // The result travels as the exit code, which carries values up to 255.
        _exit(SetRegistryValue(key, big, false));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 6);
    // The old value survives only if the new contents never go straight into its file.
    EXPECT_EQ(ReadValue(Root::LocalMachine, "SOFTWARE\\Hostsigil", "mark").data, Bytes("old"));
    // The unfinished file must be gone too, leaving the old value's file as the only entry.
    for (const auto& e : fs::directory_iterator(Hklm() + "/SOFTWARE/Hostsigil"))
        EXPECT_EQ(e.path().filename(), "=mark");
}

}  // namespace
