// Driver.dll under Wine with the real system: the service control manager starting and stopping
// a service program of ours under the driver services' names, the Setup API running a test INF
// beside the host, and the bitness asked on a system reporting Windows 10.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "common_lib.h"
#include "driver_manager.h"

namespace {

const char* const service_names[] = {"Kestrel", "Thornwall", "Thornwall2"};
const char* const test_key = "Software\\KeloDriverTest";
const char* const child_marker = "KELO_DRIVER_VERSION_CHILD";

// From the command line: for a program started from the host's side with drive Z: removed, Wine
// gives GetModuleFileName a path no file function accepts, while argv[0] is "\\?\unix\...".
std::string own_path() {
    return __argv[0];
}

std::string dir_of(const std::string& path) {
    return path.substr(0, path.rfind('\\'));
}

// The library's rule for the running build on Windows 7 (Wine's default): 64 only for a 32-bit
// process on 64-bit Windows. A 64-bit build is not WOW64 and is answered 32.
bool process_is_wow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// What the library sees: Windows 2000 and older count as 32-bit without a question, although
// Wine playing them still runs this 32-bit process in WOW64, its files redirected to SysWOW64.
bool plays_windows_2000_or_older() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExA(&info) &&
           (info.dwMajorVersion < 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion == 0));
}

bool library_sees_wow64() {
    return process_is_wow64() && !plays_windows_2000_or_older();
}

// Runs a program to its end; its exit code, or ~0u when it could not start.
DWORD run(const std::string& exe, const std::string& args, const char* dir = nullptr) {
    std::string command = "\"" + exe + "\" " + args;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir,
                        &startup, &process))
        return ~0u;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Host folders of the test's own: one with spaces in its name below the temporary folder and the
// root of drive D: (a folder of the build). Each holds the library, the C host and the INF.
class DriverEnvironment : public ::testing::Environment {
  public:
    static std::string work_dir;
    static IDriverManager* manager;

    void SetUp() override {
        // The child of WineVersion needs none of this and must not touch the parent's folders.
        if (GetEnvironmentVariableA(child_marker, nullptr, 0) != 0) return;
        const std::string bin = dir_of(own_path());
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        work_dir = std::string(temp) + "kelo drv " + std::to_string(GetCurrentProcessId());
        for (const std::string& dir : {work_dir, std::string("D:")}) {
            CreateDirectoryA(dir.c_str(), nullptr);
            CreateDirectoryA((dir + "\\driver").c_str(), nullptr);
            for (const char* file : {"Driver.dll", "driver_host.exe"})
                CopyFileA((bin + "\\" + file).c_str(), (dir + "\\" + file).c_str(), FALSE);
            for (const char* file : {"DriverInstall.inf", "kelo_driver_test.dat"})
                CopyFileA((bin + "\\driver_fixtures\\" + file).c_str(),
                          (dir + "\\driver\\" + file).c_str(), FALSE);
        }
        CopyFileA((bin + "\\driver_test_service.exe").c_str(),
                  (work_dir + "\\driver_test_service.exe").c_str(), FALSE);
        library_ = LoadLibraryA((work_dir + "\\Driver.dll").c_str());
        ASSERT_NE(library_, nullptr) << work_dir << " from " << bin << ": " << GetLastError();
        auto instance = reinterpret_cast<IDriverManager* (*)()>(
            GetProcAddress(library_, "?instance@IDriverManager@@SAPAV1@XZ"));
        ASSERT_NE(instance, nullptr);
        manager = instance();
    }

    void TearDown() override {
        if (work_dir.empty()) return;
        if (library_) FreeLibrary(library_);
        for (const std::string& dir : {work_dir, std::string("D:")}) {
            DeleteFileA((dir + "\\driver\\DriverInstall.inf").c_str());
            DeleteFileA((dir + "\\driver\\kelo_driver_test.dat").c_str());
            RemoveDirectoryA((dir + "\\driver").c_str());
            DeleteFileA((dir + "\\Driver.dll").c_str());
            DeleteFileA((dir + "\\driver_host.exe").c_str());
        }
        DeleteFileA((work_dir + "\\driver_test_service.exe").c_str());
        RemoveDirectoryA(work_dir.c_str());
    }

  private:
    HMODULE library_ = nullptr;
};
std::string DriverEnvironment::work_dir;
IDriverManager* DriverEnvironment::manager = nullptr;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DriverEnvironment);

// The three services, registered afresh for each test and removed after it.
class WineServices : public ::testing::Test {
  protected:
    SC_HANDLE scm_ = nullptr;
    IDriverManager& driver = *DriverEnvironment::manager;

    void SetUp() override {
        scm_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(scm_, nullptr);
        for (const char* name : service_names) {
            remove(name);  // left over from an interrupted run
            create(name);
        }
    }

    void TearDown() override {
        for (const char* name : service_names) remove(name);
        CloseServiceHandle(scm_);
    }

    void create(const char* name) {
        const std::string binary =
            "\"" + DriverEnvironment::work_dir + "\\driver_test_service.exe\" " + name;
        SC_HANDLE service = CreateServiceA(
            scm_, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
            SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << name << " " << GetLastError();
        CloseServiceHandle(service);
    }

    // Stops and deletes the service, then waits until the system no longer knows its name: a
    // deleted service stays in the database, marked for deletion, until its last handle is
    // closed and its process has ended, and creating one of that name fails (1072) until then.
    void remove(const char* name) {
        SC_HANDLE service = OpenServiceA(scm_, name, SERVICE_ALL_ACCESS);
        if (!service) return;
        const HANDLE process = process_of(service);
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        wait_for(name, SERVICE_STOPPED);
        wait_for_end(process);
        DeleteService(service);
        CloseServiceHandle(service);
        EXPECT_TRUE(poll([&] {
            SC_HANDLE left = OpenServiceA(scm_, name, SERVICE_QUERY_STATUS);
            const DWORD error = left ? ERROR_SUCCESS : GetLastError();
            if (left) CloseServiceHandle(left);
            return error == ERROR_SERVICE_DOES_NOT_EXIST;
        })) << name
            << " is still in the service database";
    }

    // The service's current state, or 0 when it does not exist.
    DWORD state(const char* name) {
        SC_HANDLE service = OpenServiceA(scm_, name, SERVICE_QUERY_STATUS);
        if (!service) return 0;
        SERVICE_STATUS status{};
        const BOOL ok = QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
        return ok ? status.dwCurrentState : 0;
    }

    // Asks until `done` holds, for a bound no loaded machine comes near; whether it held.
    template <typename Done>
    static bool poll(Done done) {
        const DWORD start = GetTickCount();
        while (!done()) {
            if (GetTickCount() - start > 60000) return false;
            Sleep(25);
        }
        return true;
    }

    bool wait_for(const char* name, DWORD wanted) {
        DWORD now = 0;
        poll([&] {
            now = state(name);
            return now == wanted || now == 0;
        });
        return now == wanted;
    }

    // The running service's process, to wait on (nullptr when it runs none). A service reports
    // itself stopped before its process has ended, and while that process lives the system
    // answers a start with 1056 and keeps a deleted service's name.
    HANDLE process_of(SC_HANDLE service) {
        SERVICE_STATUS_PROCESS status{};
        DWORD size = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof(status), &size) ||
            status.dwProcessId == 0)
            return nullptr;
        return OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId);
    }

    void wait_for_end(HANDLE process) {
        if (!process) return;
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0)
            << "a service process lives on";
        CloseHandle(process);
    }

    void stop(const char* name) {
        SC_HANDLE service = OpenServiceA(scm_, name, SERVICE_STOP | SERVICE_QUERY_STATUS);
        ASSERT_NE(service, nullptr);
        const HANDLE process = process_of(service);
        SERVICE_STATUS status{};
        EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
        CloseServiceHandle(service);
        EXPECT_TRUE(wait_for(name, SERVICE_STOPPED)) << name;
        wait_for_end(process);
    }
};

TEST_F(WineServices, StartAndStopTheServicesOfTheBitness) {
    const bool with_thornwall2 = !library_sees_wow64();
    ASSERT_EQ(driver.start_driver(), 0);
    EXPECT_TRUE(wait_for("Kestrel", SERVICE_RUNNING));
    EXPECT_TRUE(wait_for("Thornwall", SERVICE_RUNNING));
    if (with_thornwall2)
        EXPECT_TRUE(wait_for("Thornwall2", SERVICE_RUNNING));
    else
        EXPECT_EQ(state("Thornwall2"), DWORD(SERVICE_STOPPED));

    // Already running (the system's 1056) is success.
    EXPECT_EQ(driver.start_driver(), 0);

    // A stopped "Kestrel" (the system's 1062) ends the stop at once.
    stop("Kestrel");
    EXPECT_EQ(driver.stop_driver(), 24);
    Sleep(200);
    EXPECT_EQ(state("Thornwall"), DWORD(SERVICE_RUNNING));
    if (with_thornwall2) EXPECT_EQ(state("Thornwall2"), DWORD(SERVICE_RUNNING));

    ASSERT_EQ(driver.start_driver(), 0);
    EXPECT_TRUE(wait_for("Kestrel", SERVICE_RUNNING));
    EXPECT_EQ(driver.stop_driver(), 0);
    for (const char* name : service_names) EXPECT_TRUE(wait_for(name, SERVICE_STOPPED)) << name;
}

TEST_F(WineServices, MissingServiceAfterTheOnesBeforeIt) {
    remove("Thornwall2");
    if (library_sees_wow64()) {
        EXPECT_EQ(driver.start_driver(), 0);
        return;
    }
    // The system's 1060, after "Kestrel" was started and before "Thornwall" is touched.
    EXPECT_EQ(driver.start_driver(), 10);
    EXPECT_TRUE(wait_for("Kestrel", SERVICE_RUNNING));
    Sleep(200);
    EXPECT_EQ(state("Thornwall"), DWORD(SERVICE_STOPPED));
}

TEST_F(WineServices, DisabledService) {
    SC_HANDLE service = OpenServiceA(scm_, "Thornwall", SERVICE_CHANGE_CONFIG);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_DISABLED,
                                     SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr));
    CloseServiceHandle(service);
    EXPECT_EQ(driver.start_driver(), 17);
    EXPECT_TRUE(wait_for("Kestrel", SERVICE_RUNNING));
}

// Removes the test's registry key on the way in and out.
class RegistryCleanup {
  public:
    RegistryCleanup() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, test_key); }
    ~RegistryCleanup() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, test_key); }
};

bool installed_value_present() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, test_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char value[16] = {};
    DWORD size = sizeof(value) - 1;
    const LONG result =
        RegQueryValueExA(key, "Installed", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && std::string(value) == "yes";
}

// The package's file in the system directory (or, with wow64_folder, in SysWOW64), looked for
// with file-system redirection off: for a 32-bit process on 64-bit Windows the system directory
// is then the 64-bit one.
std::string package_file(bool wow64_folder) {
    char dir[MAX_PATH + 1] = {};
    const UINT n = wow64_folder ? GetSystemWow64DirectoryA(dir, MAX_PATH + 1)
                                : GetSystemDirectoryA(dir, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(dir) + "\\kelo_driver_test.dat";
}

// Runs step with file-system redirection off (nothing to switch outside WOW64).
template <typename Step>
void without_redirection(Step step) {
    void* old = nullptr;
    const BOOL off = Wow64DisableWow64FsRedirection(&old);
    step();
    if (off) Wow64RevertWow64FsRedirection(old);
}

bool present_without_redirection(const std::string& path) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!path.empty()) without_redirection([&] { attributes = GetFileAttributesA(path.c_str()); });
    return attributes != INVALID_FILE_ATTRIBUTES;
}

void remove_without_redirection(const std::string& path) {
    if (!path.empty()) without_redirection([&] { DeleteFileA(path.c_str()); });
}

TEST(WineInf, InstallAndUninstallRunTheDefaultSections) {
    RegistryCleanup cleanup;
    const std::string system_file = package_file(false);
    const std::string wow64_file = package_file(true);
    ASSERT_FALSE(system_file.empty());
    // With redirection off the package lands in the 64-bit system directory; where the library
    // leaves it on (it sees a 32-bit system), in SysWOW64.
    const bool redirected = process_is_wow64() && !library_sees_wow64();
    const std::string& landing = redirected ? wow64_file : system_file;
    const std::string& elsewhere = redirected ? system_file : wow64_file;
    remove_without_redirection(system_file);
    remove_without_redirection(wow64_file);
    // A host folder with spaces (the path goes unquoted) and a host in the root of a drive.
    for (const std::string& dir : {DriverEnvironment::work_dir, std::string("D:")}) {
        const std::string host = dir + "\\driver_host.exe";
        EXPECT_EQ(run(host, "Driver.dll install=0", dir.c_str()), 0u) << dir;
        EXPECT_TRUE(installed_value_present()) << dir;
        EXPECT_TRUE(present_without_redirection(landing)) << dir;
        EXPECT_FALSE(present_without_redirection(elsewhere)) << dir;
        EXPECT_EQ(run(host, "Driver.dll uninstall=0", dir.c_str()), 0u) << dir;
        EXPECT_FALSE(installed_value_present()) << dir;
        EXPECT_FALSE(present_without_redirection(landing)) << dir;
    }
    remove_without_redirection(system_file);
    remove_without_redirection(wow64_file);
}

// Restores the Windows version Wine reports to this program when it leaves scope.
class VersionOverride {
  public:
    explicit VersionOverride(const char* version) {
        const std::string path = own_path();
        key_ = "Software\\Wine\\AppDefaults\\" + path.substr(path.rfind('\\') + 1);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                           static_cast<DWORD>(strlen(version) + 1));
            RegCloseKey(key);
        }
    }
    ~VersionOverride() { RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }

  private:
    std::string key_;
};

// Run by WineVersion in a child of this program that Wine tells it is Windows 10.
TEST(WineVersionChild, DISABLED_Windows10Bitness) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(get_os_version_code(), 0);
    CCommonLib lib;
    EXPECT_EQ(lib.get_os_bits(), process_is_wow64() ? 64 : 32);
}

TEST(WineVersion, Windows10IsAskedForItsBitness) {
    VersionOverride win10("win10");
    SetEnvironmentVariableA(child_marker, "1");
    EXPECT_EQ(run(own_path(),
                  "--gtest_also_run_disabled_tests "
                  "--gtest_filter=WineVersionChild.DISABLED_Windows10Bitness"),
              0u);
    SetEnvironmentVariableA(child_marker, nullptr);
}

}  // namespace

namespace {

TEST(WineCommonLib, SystemDirectoryAndBitness) {
    CCommonLib lib;
    char narrow[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemDirectoryA(narrow, MAX_PATH + 1), 0u);
    EXPECT_EQ(lib.get_system_dir_a(), narrow);
    wchar_t wide[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemDirectoryW(wide, MAX_PATH + 1), 0u);
    EXPECT_EQ(lib.get_system_dir_w(), reinterpret_cast<const char16_t*>(wide));

    EXPECT_EQ(lib.get_os_bits(), library_sees_wow64() ? 64 : 32);
    EXPECT_NE(lib.disable_fs_redirection(), 0);
    EXPECT_NE(lib.revert_fs_redirection(), 0);
}

TEST(WineCommonLib, ShellExecuteAndWait) {
    CCommonLib lib;
    EXPECT_EQ(lib.shell_execute_and_wait(nullptr), 1);

    const std::string host = DriverEnvironment::work_dir + "\\driver_host.exe";
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = host.c_str();
    info.lpParameters = "Driver.dll init=0";
    info.lpDirectory = DriverEnvironment::work_dir.c_str();
    info.nShow = SW_HIDE;
    EXPECT_EQ(lib.shell_execute_and_wait(&info), 0);
    ASSERT_NE(info.hProcess, nullptr);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);  // it ran to its end before the wait returned
    CloseHandle(info.hProcess);

    const std::string missing = DriverEnvironment::work_dir + "\\missing.exe";
    info.lpFile = missing.c_str();
    info.hProcess = nullptr;
    EXPECT_EQ(lib.shell_execute_and_wait(&info), 2);
}

}  // namespace
