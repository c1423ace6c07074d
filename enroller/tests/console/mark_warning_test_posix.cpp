// The real enroller run by an account that may not store the machine mark: before the bind it
// warns on standard error, in the console's codeset, that the mark cannot be stored and where; the
// bind then goes on as always, and no mark file is left.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "capability.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

struct EnrollerRun {
    std::string out, err;
    bool skipped = false;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
}

// Runs the enroller in `work` with the account typed, as "nobody" when this test is root (else as
// this account, the state folder being read-only then).
EnrollerRun RunEnroller(const std::string& work, const std::string& state, const char* locale) {
    const std::string enroller =
        (fs::read_symlink("/proc/self/exe").parent_path() / "enroller").string();
    int in[2], out[2], err[2], skip[2];
    if (pipe(in) || pipe(out) || pipe(err) || pipe(skip)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            (void)!write(skip[1], "s", 1);
            _exit(3);
        }
        if (chdir(work.c_str()) != 0) _exit(4);
        setenv("KELO_STATE_DIR", state.c_str(), 1);
        setenv("LC_ALL", locale, 1);
        execl(enroller.c_str(), enroller.c_str(), static_cast<char*>(nullptr));
        _exit(5);
    }
    for (int fd : {in[0], out[1], err[1], skip[1]}) close(fd);
    const std::string typed = "alice\nsecret\n";
    (void)!write(in[1], typed.data(), typed.size());
    close(in[1]);
    EnrollerRun run;
    run.out = ReadAll(out[0]);  // the program's end closes it
    run.err = ReadAll(err[0]);
    run.skipped = !ReadAll(skip[0]).empty();
    for (int fd : {out[0], err[0], skip[0]}) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
}

TEST(MarkWarning, AnAccountWithoutTheRightsIsWarnedAndTheBindGoesOn) {
    struct Case {
        const char* locale;
        const char* warning;  // "警告：无法保存机器码（没有写入权限）：" in the locale's codeset
        const char* failure;  // the bind's own line without a configuration ("获取云中心地址失败")
        const char* advice;  // "请以 root 身份运行本程序"
    };
    const Case cases[] = {
        {"C.UTF-8",
         "\xE8\xAD\xA6\xE5\x91\x8A\xEF\xBC\x9A\xE6\x97\xA0\xE6\xB3\x95\xE4\xBF\x9D\xE5"
         "\xAD\x98\xE6\x9C\xBA\xE5\x99\xA8\xE7\xA0\x81\xEF\xBC\x88\xE6\xB2\xA1\xE6\x9C"
         "\x89\xE5\x86\x99\xE5\x85\xA5\xE6\x9D\x83\xE9\x99\x90\xEF\xBC\x89\xEF\xBC\x9A",
         "\xE8\x8E\xB7\xE5\x8F\x96\xE4\xBA\x91\xE4\xB8\xAD\xE5\xBF\x83\xE5\x9C\xB0\xE5\x9D\x80"
         "\xE5\xA4\xB1\xE8\xB4\xA5[-1]",
         "\xE8\xAF\xB7\xE4\xBB\xA5 root "
         "\xE8\xBA\xAB\xE4\xBB\xBD\xE8\xBF\x90\xE8\xA1\x8C\xE6\x9C\xAC\xE7"
         "\xA8\x8B\xE5\xBA\x8F"},
        {"zh_CN.GBK",
         "\xBE\xAF\xB8\xE6\xA3\xBA\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBB\xFA\xC6\xF7\xC2"
         "\xEB\xA3\xA8\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xC8\xA8\xCF\xDE\xA3\xA9\xA3\xBA",
         "\xBB\xF1\xC8\xA1\xD4\xC6\xD6\xD0\xD0\xC4\xB5\xD8\xD6\xB7\xCA\xA7\xB0\xDC[-1]",
         "\xC7\xEB\xD2\xD4 root \xC9\xED\xB7\xDD\xD4\xCB\xD0\xD0\xB1\xBE\xB3\xCC\xD0\xF2"},
    };
    for (const Case& c : cases) {
        if (std::string(c.locale) == "zh_CN.GBK") {
            const std::string saved = std::setlocale(LC_CTYPE, nullptr);
            const bool has = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
            std::setlocale(LC_CTYPE, saved.c_str());
            if (!has) KELO_SKIP_MISSING("gbk-locale");
        }
        TempFolder state("kelo-warning-state-"), work("kelo-warning-work-");
        // Readable by every account, writable by its owner alone (and read-only for a test that
        // cannot become another account).
        chmod(work.Path().c_str(), 0755);
        chmod(state.Path().c_str(), geteuid() == 0 ? 0755 : 0555);
        const EnrollerRun run = RunEnroller(work.Path(), state.Path(), c.locale);
        chmod(state.Path().c_str(), 0755);
        if (run.skipped) KELO_SKIP_MISSING("drop-root");
        // The warning comes first, with the advice to run as root on the next line; the failed
        // bind's cause line follows them.
        const std::string warning = std::string(c.warning) + state.Path() + "/mark\n" + c.advice;
        EXPECT_EQ(warning, run.err.substr(0, warning.size())) << c.locale;
        EXPECT_NE(std::string::npos, run.out.find(c.failure)) << c.locale << ": " << run.out;
        EXPECT_TRUE(fs::is_empty(state.Path())) << c.locale;
    }
}

}  // namespace
