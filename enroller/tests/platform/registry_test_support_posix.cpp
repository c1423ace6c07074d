// Test helpers, Linux side: the scratch store folder and running a program beside the test.
#include "platform/registry_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

ScratchRegistry::ScratchRegistry() {
    store_.emplace("kelo-registry-");
    folder_ = store_->Path();
    // Open to every account, so an unprivileged child can read what the test wrote.
    chmod(folder_.c_str(), 0755);
    if (const char* old = std::getenv("KELO_REGISTRY_ROOT")) {
        hadSaved_ = true;
        saved_ = old;
    }
    setenv("KELO_REGISTRY_ROOT", folder_.c_str(), 1);
}

ScratchRegistry::~ScratchRegistry() {
    if (hadSaved_)
        setenv("KELO_REGISTRY_ROOT", saved_.c_str(), 1);
    else
        unsetenv("KELO_REGISTRY_ROOT");
}

int RunBesideTest(const std::string& name, std::string& output, const std::string& args) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return -1;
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
