// Machine mark lock natively: runs killed at random moments while they make the mark leave a
// whole mark or none, and the runs after them agree on one mark; a lock file that cannot be
// taken leaves the run to go on without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "env_override_posix.h"
#include "machine/machine_mark.h"
#include "machine/mark_store.h"
#include "machine/mark_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string PrinterPath() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "machine_mark_print").string();
}

// Starts the mark printer and kills it (SIGKILL) after `delay`, or lets it end first.
void RunAndKill(std::chrono::microseconds delay) {
    const std::string path = PrinterPath();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(MachineMarkKill, AKilledRunLeavesAWholeMarkOrNoneAndLaterRunsAgree) {
    std::mt19937 random(std::random_device{}());
    // Natively a printer run takes a few milliseconds; the delays cover it from start to end.
    std::uniform_int_distribution<int> delayUs(0, 8000);
    const std::regex whole("[0-9a-f]{32}\n");
    const std::regex printed("1 ([0-9a-f]{32})\\s*");
    for (int round = 0; round < 50; ++round) {
        ScratchMarkStore scratch;
        const int delay = delayUs(random);
        RunAndKill(std::chrono::microseconds(delay));
        const std::string left = StoredMark();
        if (left != "<none>")
            EXPECT_TRUE(std::regex_match(left, whole))
                << "killed after " << delay << " us: " << left;
        // A file the killed run was writing beside the mark is all that may be left with it.
        for (const auto& e : fs::directory_iterator(scratch.Folder())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "mark" || name == ".mark.lock" || name.rfind(".mark.", 0) == 0)
                << name;
        }
        std::string first, second;
        ASSERT_EQ(RunBesideTest("machine_mark_print", first), 0);
        ASSERT_EQ(RunBesideTest("machine_mark_print", second), 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, printed)) << first;
        EXPECT_EQ(first, second) << "killed after " << delay << " us";
        if (left != "<none>") EXPECT_EQ(StoredForm(m[1]), left);
    }
}

// A lock file that is a folder, belongs to another user or cannot be written: the run goes on
// without the lock, gets and stores its mark and prints nothing else.
TEST(MachineMarkLock, ALockFileThatCannotBeTakenIsGoneWithout) {
    enum Kind { Folder, OtherUsersFile, ReadOnlyFile };
    const bool root = geteuid() == 0;
    // Root may write any file and may give one to another user; others the reverse.
    for (const Kind kind : {Folder, root ? OtherUsersFile : ReadOnlyFile}) {
        ScratchMarkStore scratch;
        const std::string lockFile = scratch.Folder() + "/.mark.lock";
        if (kind == Folder) {
            fs::create_directory(lockFile);
        } else {
            std::FILE* f = std::fopen(lockFile.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
            if (kind == OtherUsersFile) ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);
            if (kind == ReadOnlyFile) fs::permissions(lockFile, fs::perms::owner_read);
        }
        mark_store::Lock lock;
        EXPECT_FALSE(mark_store::AcquireLock(lock, 0)) << kind;
        EXPECT_FALSE(lock.IsValid());
        std::string output;
        ASSERT_EQ(RunBesideTest("machine_mark_print", output), 0);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(output, m, std::regex("1 ([0-9a-f]{32})\n"))) << output;
        EXPECT_EQ(StoredMark(), StoredForm(m[1]));
    }
}

// Without an MD5 digest (OpenSSL configured with no provider that has it) no mark is made: the
// run reports false with an empty mark and stores nothing.
TEST(MachineMarkDigest, NoDigestMeansNoMarkMadeOrStored) {
    ScratchMarkStore scratch;
    const std::string config = scratch.Folder() + "/no-md5.cnf";
    std::FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nnull = null\n"
        "[null]\nactivate = 1\n",
        f);
    std::fclose(f);
    std::string output;
    {
        EnvOverride noMd5("OPENSSL_CONF", config.c_str());
        ASSERT_EQ(RunBesideTest("machine_mark_print", output), 0);
    }
    EXPECT_EQ(output, "0 \n");
    EXPECT_EQ(StoredMark(), "<none>");
}

// The lock is machine-wide: a second holder waits for the first and gets it once it is let go.
TEST(MachineMarkLock, ASecondHolderWaitsForTheFirst) {
    ScratchMarkStore scratch;
    mark_store::Lock first, second;
    ASSERT_TRUE(mark_store::AcquireLock(first, 0));
    EXPECT_FALSE(mark_store::AcquireLock(second, 50));
    EXPECT_FALSE(second.IsValid());
    first.Reset();
    EXPECT_TRUE(mark_store::AcquireLock(second, 0));
}

}  // namespace
