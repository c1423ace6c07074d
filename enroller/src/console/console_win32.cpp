// Console on Windows: COM for the process, "color 1F" and echo through the console mode.
#include "console/console.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

DWORD g_savedMode = 0;

void WriteToHandle(DWORD which, const std::string& ansiText) {
    // Lines others wrote through the C run-time come first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::string bytes;
    bytes.reserve(ansiText.size() + 8);
    for (const char c : ansiText) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    HANDLE output = GetStdHandle(which);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(output, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

}  // namespace

void PrepareProcess() {
    // The WMI query made later on the worker thread relies on this process-wide setup.
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    }
}

void PaintConsole() {
    std::system("color 1F");
}

void RestoreConsole() {}

void WriteToConsole(const std::string& ansiText) {
    WriteToHandle(STD_OUTPUT_HANDLE, ansiText);
}

void WriteToConsoleError(const std::string& ansiText) {
    WriteToHandle(STD_ERROR_HANDLE, ansiText);
}

bool HideInputEcho() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &g_savedMode)) return false;
    return SetConsoleMode(input, g_savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

void ShowInputEcho() {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_savedMode);
    WriteToConsole("\n");
}
