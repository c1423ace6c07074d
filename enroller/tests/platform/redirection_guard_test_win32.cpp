// The file-system redirection guard that the machine mark's copies are written under: in a 32-bit
// process on 64-bit Windows the system directory means the 64-bit one inside the guard's scope and
// SysWOW64 again after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/wow64.h"
#include "capability.h"

namespace {

bool IsWow64Process() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(Wow64FsRedirectionGuard, SystemDirectoryIsThe64BitOneOnlyInItsScope) {
    if (!IsWow64Process())
        KELO_SKIP_MISSING("wow64") << "redirection exists only for a 32-bit process on 64-bit "
                                      "Windows";
    char dir[MAX_PATH + 1] = {};
    char wow64_dir[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemDirectoryA(dir, MAX_PATH + 1), 0u);
    ASSERT_NE(GetSystemWow64DirectoryA(wow64_dir, MAX_PATH + 1), 0u);
    const std::string name = "\\kelo_guard_" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string in_system = dir + name;
    const std::string in_wow64 = wow64_dir + name;
    {
        Wow64FsRedirectionGuard guard;
        HANDLE file = CreateFileA(in_system.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << in_system << ": " << GetLastError();
        CloseHandle(file);
        EXPECT_FALSE(Exists(in_wow64));
    }
    // Redirection is back: the system directory is SysWOW64, where the file is not.
    EXPECT_FALSE(Exists(in_system));
    {
        Wow64FsRedirectionGuard guard;
        EXPECT_TRUE(Exists(in_system));
        EXPECT_TRUE(DeleteFileA(in_system.c_str()));
    }
}

}  // namespace
