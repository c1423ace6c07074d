// The console dialogue: reads the account, runs the bind on a worker thread, shows the outcome.
#include "console/console_frontend.h"

#include "cloud/bind.h"
#include "console/console.h"
#include "console/console_input.h"
#include "console/console_text.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "machine/machine_mark.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

namespace {

void Print(const std::string& ansiText) {
    WriteToConsole(ansiText);
}

void PrintStored(const char* cp936Text) {
    Print(StoredTextToAnsi(cp936Text));
}

// "警告：无法保存机器码（没有写入权限）：" and the place: on a machine where this account may not
// store the mark, each run would send a new one.
// clang-format off
constexpr char kMarkNotStorable[] = "\xBE\xAF\xB8\xE6\xA3\xBA\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBB\xFA\xC6\xF7\xC2\xEB\xA3\xA8\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xC8\xA8\xCF\xDE\xA3\xA9\xA3\xBA";
// clang-format on

struct ConsolePaint {
    ConsolePaint() { PaintConsole(); }
    ~ConsolePaint() { RestoreConsole(); }
};

}  // namespace

int BindThreadProc() {
    std::string errorMessage;
    int32_t errorCode = 0;
    if (RunBind(".", errorMessage, errorCode)) {
        PrintStored(kBindSucceeded);
    } else {
        Print(StoredTextToAnsi(kBindFailedPrefix) + errorMessage + "[" + std::to_string(errorCode) +
              "]\n");
    }
    return 0;
}

int RunConsoleFrontEnd() {
    PrepareProcess();
    ConsolePaint paint;
    for (const char* text : {kFirstOutput, kBannerEdge, kBannerBlank, kBannerTitle, kBannerBlank,
                             kBannerEnd, kIntroduction})
        PrintStored(text);

    char name[kInputBufferSize] = {};
    char password[kInputBufferSize] = {};
    PrintStored(kAccountPrompt);
    ReadWord(stdin, name);
    // Echo goes off before the prompt shows, so a password typed the moment it appears is
    // never echoed.
    const bool hidden = HideInputEcho();
    PrintStored(kPasswordPrompt);
    ReadWord(stdin, password);
    if (hidden) ShowInputEcho();

    AccountName = name;
    AccountPassword = password;
    if (AccountName.empty() || AccountPassword.empty()) {
        PrintStored(kEmptyValue);
        return 0;
    }
    std::string markPlace;
    if (!CanStoreMachineMark(markPlace))
        std::fprintf(stderr, "%s%s\n", StoredTextToAnsi(kMarkNotStorable).c_str(),
                     markPlace.c_str());
    PrintStored(kBindStarts);
    try {
        std::thread worker(BindThreadProc);
        worker.join();
    } catch (const std::system_error&) {
        // No worker could be started: nothing is printed, the pause still follows.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return 0;
}
