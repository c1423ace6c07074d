// Test helpers of the machine mark suites, Windows side: the Wine prefix is the scratch, whose
// mark (the registry value and the spare files) is saved and put back; programs run through a
// pipe.
#include "machine/mark_test_support.h"

#include <windows.h>

#include <filesystem>

#include "machine/mark_files.h"
#include "platform/registry_test_support.h"
#include "platform/scoped_handle.h"

namespace fs = std::filesystem;

namespace {
// Pipe ends, a process and its thread: handles that are null when there is none.
using ScopedKernelHandle = ScopedPointer<HANDLE, &CloseHandle>;
}  // namespace

namespace {
const char kMarkSubKey[] = "SOFTWARE\\Hostsigil";
const char kMarkValue[] = "mark";
const char kFingerprintValue[] = "fingerprint";
}  // namespace

// HKEY_LOCAL_MACHINE\SOFTWARE\Hostsigil "mark" and "fingerprint" and every candidate mark file
// and fingerprint file as they were; put back on destruction (a key or file that did not exist
// is removed again).
struct ScratchMarkStore::State {
    // Takes the snapshot before the test can change anything. Whether the key existed is kept
    // apart from its values, because a key without a mark must survive the test while a key that
    // was missing must be deleted again.
    State()
        : keyExisted(KeyExists(registry_os::Root::LocalMachine, kMarkSubKey)),
          mark(ReadValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue)),
          fingerprint(ReadValue(registry_os::Root::LocalMachine, kMarkSubKey, kFingerprintValue)) {
        std::vector<std::string> folders, paths = MarkFilePaths();
        ListMarkFolders(folders);
        // The list holds the mark files first and then one fingerprint file for each folder, so
        // two folders give four entries.
        for (const std::string& f : folders) paths.push_back(mark_detail::FingerprintFile(f));
        for (const std::string& path : paths) {
            // An absent file is recorded too, with `present` false, so that the destructor knows
            // to remove whatever the test created there.
            File f{path, false, std::string()};
            f.present = ReadWholeFile(path, f.content);
            files.push_back(f);
        }
    }
    ~State() {
        for (const File& f : files) {
            std::error_code ec;
            // A test may have put a folder where the file belongs; it has to go with its contents
            // before the file can be written back.
            if (fs::is_directory(f.path, ec)) fs::remove_all(f.path, ec);
            if (f.present)
                WriteWholeFile(f.path, f.content);
            else
                fs::remove(f.path, ec);
        }
        const registry_os::Key hklm = registry_os::PredefinedKey(registry_os::Root::LocalMachine);
        // A default StoredValue asks for deletion, as in ClearStoredMark. It is passed for both
        // values when the key was not there before.
        WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue,
                           keyExisted ? mark : StoredValue());
        WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kFingerprintValue,
                           keyExisted ? fingerprint : StoredValue());
        // Comes last, after both values have been dealt with, and only for a key the constructor
        // did not find.
        if (!keyExisted) registry_os::DeleteKey(hklm, kMarkSubKey);
    }
    struct File {
        std::string path;
        bool present;
        std::string content;
    };
    bool keyExisted;
    StoredValue mark;
    StoredValue fingerprint;
    std::vector<File> files;
    // Stays empty here; it is a member so that Folder() can return a reference that lives as long
    // as the store.
    std::string folder;
};

ScratchMarkStore::ScratchMarkStore() : state_(new State) {}
ScratchMarkStore::~ScratchMarkStore() = default;

const std::string& ScratchMarkStore::Folder() const {
    return state_->folder;
}

std::string KeptPlace() {
    return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Hostsigil\\mark";
}

std::string StoredForm(const std::string& mark) {
    return mark;
}

std::string StoredMark() {
    const StoredValue v = ReadValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue);
    return v.present ? WrittenBytes(v) : "<none>";
}

void SetStoredMark(const std::string& bytes, bool binary) {
    // The data is `bytes` and nothing more: no terminating zero is added here, even for a string
    // value.
    StoredValue v{
        true, binary ? registry_os::kRegBinary : registry_os::kRegSz, {bytes.begin(), bytes.end()}};
    WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue, v);
}

void ClearStoredMark() {
    WriteOrDeleteValue(registry_os::Root::LocalMachine, kMarkSubKey, kMarkValue, StoredValue());
}

std::vector<std::string> MarkFilePaths() {
    std::vector<std::string> folders, files;
    ListMarkFolders(folders);
    for (const std::string& f : folders) files.push_back(mark_detail::MarkFile(f));
    return files;
}

int RunBesideTest(const std::string& name, std::string& output, const std::string& args) {
    char self[MAX_PATH] = {0};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A path too long for the buffer is cut and reported as MAX_PATH characters, so that length is
    // refused instead of starting a program from a shortened path.
    if (n == 0 || n >= MAX_PATH) return -1;
    std::string path(self);
    // Keeps the text up to and including the last separator: C:\t\suite.exe with the name "helper"
    // gives C:\t\helper.exe.
    path = path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
    // Wine names a program outside its drives "unix\..."; CreateProcess takes it as "\\?\unix\...".
    if (path.compare(0, 5, "unix\\") == 0) path = "\\\\?\\" + path;
    // The child starts in the temporary folder, so relative paths in `args` are resolved there and
    // not in the test's current folder.
    char workDir[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, workDir);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    ScopedKernelHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inherit, 0)) return -1;
    // CreatePipe made both ends inheritable, but the child needs only the write end. The read end
    // is kept back from it.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.Get();
    // STARTF_USESTDHANDLES applies to all three standard handles, so error output and input are
    // handed on explicitly alongside the pipe.
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + path + "\" " + args;
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, workDir, &si,
                        &pi))
        return -1;
    ScopedKernelHandle process(pi.hProcess), thread(pi.hThread);
    // The parent's copy of the write end must be closed before reading. ReadFile sees the end of
    // the pipe only when no write handle is left, so the loop below would otherwise hang after the
    // child exits.
    writeEnd.Reset();
    output.clear();
    char buffer[256];
    DWORD got = 0;
    // The output is drained before the wait: a child that fills the pipe blocks until someone
    // reads, and waiting for it first would never end.
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    return static_cast<int>(code);
}
