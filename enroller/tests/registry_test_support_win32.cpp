// Test helpers, Windows side: the Wine prefix is the scratch; programs run through a pipe.
#include "registry_test_support.h"

#include <windows.h>

#include "scoped_handle.h"

namespace {
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    // Win32 calls report failure as null or as INVALID_HANDLE_VALUE, depending on the function, so
    // both count as holding nothing.
    static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
}  // namespace

ScratchRegistry::ScratchRegistry() {}
ScratchRegistry::~ScratchRegistry() {}

// Returns the child's exit code, or -1 if it could not be started. Only standard output is
// captured; standard error goes to the test's own.
int RunBesideTest(const std::string& name, std::string& output, const std::string& args) {
    char self[MAX_PATH] = {0};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A result equal to the buffer size means that the path was cut off.
    if (n == 0 || n >= MAX_PATH) return -1;
    std::string path(self);
    path = path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
    // Wine names a program outside its drives "unix\..."; CreateProcess takes it as "\\?\unix\...".
    if (path.compare(0, 5, "unix\\") == 0) path = "\\\\?\\" + path;
    char workDir[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, workDir);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    ScopedKernelHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inherit, 0)) return -1;
    // Both ends were created inheritable; the child should receive just the write end.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.Get();
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // The path is quoted because it may contain spaces, while args go through as given.
    std::string command = "\"" + path + "\" " + args;
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, workDir, &si,
                        &pi))
        return -1;
    ScopedKernelHandle process(pi.hProcess), thread(pi.hThread);
    // The parent's copy has to be closed before reading: while a write end is open, ReadFile would
    // never see the end of the pipe.
    writeEnd.Reset();
    output.clear();
    char buffer[256];
    DWORD got = 0;
    // Drained before the wait, because a child that fills the pipe blocks until someone reads.
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    WaitForSingleObject(process.Get(), INFINITE);
    // Asked for after the wait, since a running process reports STILL_ACTIVE instead.
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    return static_cast<int>(code);
}
