// The Linux mark store: one text file in the state folder, its form and rights, kept copies that
// hold no mark (never followed through a link), a write cut off half-way, forgetting, and an
// account without the rights to store it.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "capability.h"
#include "env_override_posix.h"
#include "machine/machine_mark.h"
#include "machine/mark_test_support.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kMarkA(32, 'a');

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in the state folder other than the mark and the lock: temporary files left behind.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != "mark" && name != ".mark.lock") left.push_back(name);
    }
    return left;
}

// Runs `body` in a child process without the rights to write the state folder: as "nobody" when
// this test runs as root, else as this account with the folder made read-only. The body returns
// "" or a description of what went wrong; "skip" when root could not be dropped.
std::string RunUnprivileged(const std::string& folder, const std::function<std::string()>& body) {
    chmod(folder.c_str(), 0555);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            report = "skip";
        if (report.empty()) report = body();
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(folder.c_str(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child did not finish)";
    return report;
}

TEST(MarkStoreFolder, IsVarLibKeloUnlessKeloStateDirMovesIt) {
    struct Case {
        const char* value;  // null: unset
        std::string where;
    };
    const Case cases[] = {
        {nullptr, "/var/lib/kelo/mark"},
        {"", "/var/lib/kelo/mark"},
        {"/srv/kelo-state", "/srv/kelo-state/mark"},
        {"relative/state", "relative/state/mark"},
    };
    for (const Case& c : cases) {
        EnvOverride moved("KELO_STATE_DIR", c.value);
        std::string where;
        CanStoreMachineMark(where);
        EXPECT_EQ(where, c.where) << (c.value ? c.value : "(unset)");
    }
}

TEST(MarkStoreFile, HoldsTheMarkAndANewlineReadableByEveryAccount) {
    TempFolder temp;
    // Folders that do not exist yet are made 0755 whatever the umask; the file is 0644.
    const std::string folder = temp.Path() + "/var/lib/kelo";
    EnvOverride moved("KELO_STATE_DIR", folder.c_str());
    const mode_t old = umask(077);
    std::string mark;
    const bool stored = GetMachineMark(mark);
    umask(old);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(IsNewMark(mark)) << mark;
    std::string content;
    ASSERT_TRUE(ReadWholeFile(folder + "/mark", content));
    EXPECT_EQ(content, mark + "\n");
    EXPECT_EQ(ModeOf(folder + "/mark"), 0644u);
    EXPECT_EQ(ModeOf(folder), 0755u);
    EXPECT_EQ(ModeOf(temp.Path() + "/var"), 0755u);
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>());
    // Nothing is held in memory: a fresh read finds the mark in the file.
    std::string again;
    EXPECT_TRUE(ReadMachineMark(again));
    EXPECT_EQ(again, mark);
}

// A mark place that is a folder, a link (to a whole mark, to nothing, to a folder) or a FIFO
// holds no mark: a new one is written beside it and renamed over it, and no link is followed.
TEST(MarkStoreFile, APlaceThatIsNoRegularFileGetsANewMarkAndNoLinkIsFollowed) {
    enum Kind { EmptyFolder, FullFolder, LinkToMark, DanglingLink, LinkToFolder, Fifo };
    for (const Kind kind :
         {EmptyFolder, FullFolder, LinkToMark, DanglingLink, LinkToFolder, Fifo}) {
        ScratchMarkStore scratch;
        TempFolder elsewhere;
        const std::string place = scratch.Folder() + "/mark";
        const std::string target = elsewhere.Path() + "/target";
        switch (kind) {
            case EmptyFolder:
                fs::create_directory(place);
                break;
            case FullFolder:
                ASSERT_TRUE(WriteWholeFile(place + "/inner/mark", kMarkA + "\n"));
                break;
            case LinkToMark:
                ASSERT_TRUE(WriteWholeFile(target, kMarkA + "\n"));
                fs::create_symlink(target, place);
                break;
            case DanglingLink:
                fs::create_symlink(target, place);
                break;
            case LinkToFolder:
                fs::create_directory(target);
                fs::create_directory_symlink(target, place);
                break;
            case Fifo:
                ASSERT_EQ(mkfifo(place.c_str(), 0644), 0);
                break;
        }
        std::string mark;
        EXPECT_TRUE(GetMachineMark(mark)) << kind;
        EXPECT_TRUE(IsNewMark(mark)) << kind;
        EXPECT_NE(mark, kMarkA) << kind;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(place))) << kind;
        EXPECT_EQ(StoredMark(), mark + "\n") << kind;
        EXPECT_EQ(Leftovers(scratch.Folder()), std::vector<std::string>()) << kind;
        // What a link pointed at stays as it was.
        std::string content;
        if (kind == LinkToMark)
            EXPECT_TRUE(ReadWholeFile(target, content) && content == kMarkA + "\n");
        if (kind == DanglingLink) EXPECT_FALSE(fs::exists(target));
        if (kind == LinkToFolder) EXPECT_TRUE(fs::is_empty(target));
    }
}

TEST(MarkStoreFile, AWriteCutOffHalfWayKeepsTheOldMarkWhole) {
    ScratchMarkStore scratch;
    ASSERT_TRUE(WriteMachineMark(kMarkA, false));
    // A child whose file size limit stops the new file after its first ten bytes.
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(WriteMachineMark(std::string(32, 'b'), false) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-off write was reported as done";
    EXPECT_EQ(StoredMark(), kMarkA + "\n");
    EXPECT_EQ(Leftovers(scratch.Folder()), std::vector<std::string>());
}

TEST(MarkStoreFile, ForgetRemovesTheFileOrLinkAndLeavesAFolder) {
    ScratchMarkStore scratch;
    TempFolder elsewhere;
    const std::string place = scratch.Folder() + "/mark";
    const std::string target = elsewhere.Path() + "/target";
    ASSERT_TRUE(WriteWholeFile(target, kMarkA + "\n"));
    fs::create_symlink(target, place);
    std::vector<std::string> removed, failed;
    EXPECT_TRUE(ForgetMachineMark(removed, failed));
    EXPECT_EQ(removed, std::vector<std::string>{place});
    EXPECT_TRUE(failed.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(place)));
    EXPECT_TRUE(fs::exists(target));

    removed.clear();
    fs::create_directory(place);
    EXPECT_TRUE(ForgetMachineMark(removed, failed));
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(fs::is_directory(place));
}

// Without the rights to write the state folder: the store says so and where, every run makes a
// mark of its own that nothing keeps, and forgetting a mark there fails with the reason.
TEST(MarkStoreFile, WithoutTheRightsNoFileIsWrittenAndForgettingFails) {
    ScratchMarkStore scratch;
    const std::string place = scratch.Folder() + "/mark";
    const std::string empty = RunUnprivileged(scratch.Folder(), [&place] {
        std::string failures;
        const auto check = [&failures](bool ok, const char* what) {
            if (!ok) failures += std::string(what) + "; ";
        };
        std::string where;
        check(!CanStoreMachineMark(where), "reported as storable");
        check(where == place, "place named");
        std::string first, second;
        check(!GetMachineMark(first), "first mark reported as stored");
        check(std::regex_match(first, std::regex("[0-9a-f]{32}")), "first mark format");
        check(!GetMachineMark(second), "second mark reported as stored");
        check(second != first && second.size() == 32, "a later run makes a different mark");
        return failures;
    });
    if (empty == "skip") KELO_SKIP_MISSING("drop-root");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(Leftovers(scratch.Folder()), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(place));

    ASSERT_TRUE(WriteMachineMark(kMarkA, false));
    const std::string kept = RunUnprivileged(scratch.Folder(), [&place] {
        std::vector<std::string> removed, failed;
        if (ForgetMachineMark(removed, failed)) return std::string("forgetting reported as done");
        if (!removed.empty() || failed.size() != 1) return std::string("wrong lists");
        if (failed[0].rfind(place + ": ", 0) != 0 || failed[0].size() <= place.size() + 2)
            return "no place and reason: " + failed[0];
        std::string mark;
        if (!GetMachineMark(mark) || mark != std::string(32, 'a')) return "mark not read: " + mark;
        return std::string();
    });
    EXPECT_EQ(kept, "");
    EXPECT_EQ(StoredMark(), kMarkA + "\n");
}

}  // namespace
