// Folders of the running test's own under the system's temporary folder (under Wine, that of the
// test's own prefix): the one way the C++ tests make them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

// A new, empty folder, removed with its content on destruction (write permission given back
// first, for a test that took it away).
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "kelo-") {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() /
            (prefix + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(p);
        path_ = p.string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
