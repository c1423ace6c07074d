// Test helpers of the machine mark suites, the part every platform shares.
#include "machine/mark_test_support.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& path, std::string& content) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Only once the file is open, so a failed open leaves the caller's string as it was.
    content.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose comes first so that it runs even after a short write; its flush can fail too.
    return std::fclose(f) == 0 && ok;
}
