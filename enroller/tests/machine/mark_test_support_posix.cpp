// Test helpers of the machine mark suites, Linux side: the scratch state folder, the mark file
// and running a program beside the test.
#include "machine/mark_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "env_override_posix.h"
#include "test_folder.h"

namespace fs = std::filesystem;

// Member order matters: the folder must exist before its mode is changed and its path exported,
// and on destruction the override ends before the folder object does.
struct ScratchMarkStore::State {
    TempFolder store{"kelo-state-"};
    // Open to every account, so an unprivileged child can read what the test wrote.
    bool opened = chmod(store.Path().c_str(), 0755) == 0;
    EnvOverride moved{"KELO_STATE_DIR", store.Path().c_str()};
};

ScratchMarkStore::ScratchMarkStore() : state_(new State) {}
ScratchMarkStore::~ScratchMarkStore() = default;

const std::string& ScratchMarkStore::Folder() const {
    return state_->store.Path();
}

// Reads the variable at each call, so the result follows the store alive at that moment. Tests
// that set or clear a mark need a live ScratchMarkStore: with the variable unset or empty the path
// is /var/lib/kelo/mark.
std::string KeptPlace() {
    const char* folder = std::getenv("KELO_STATE_DIR");
    return std::string(folder && *folder ? folder : "/var/lib/kelo") + "/mark";
}

std::string StoredForm(const std::string& mark) {
    return mark + "\n";
}

std::string StoredMark() {
    std::error_code ec;
    std::string content;
    // symlink_status does not follow links, so a symbolic link at this place counts as no mark
    // even when its target is a readable file.
    if (!fs::is_regular_file(fs::symlink_status(KeptPlace(), ec)) ||
        !ReadWholeFile(KeptPlace(), content))
        return "<none>";
    return content;
}

void SetStoredMark(const std::string& bytes, bool) {
    // Removing first means a symbolic link is replaced, not written through, and a folder left
    // there does not block the file.
    ClearStoredMark();
    WriteWholeFile(KeptPlace(), bytes);
}

void ClearStoredMark() {
    std::error_code ec;
    fs::remove_all(KeptPlace(), ec);
}

std::vector<std::string> MarkFilePaths() {
    return {};
}

int RunBesideTest(const std::string& name, std::string& output, const std::string& args) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return -1;
    // The quotes keep a path with spaces in one piece; `args` stays outside them so that the shell
    // splits it into words.
    const std::string command = "'" + (self.parent_path() / name).string() + "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    output.clear();
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
