// A folder of the running test's own under the temporary folder, named after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Empties (or makes) <temp>/<prefix><test name> and returns it.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
