// The console dialogue: reads the account, runs the bind on a worker thread, shows the outcome.
#include "console/console_frontend.h"

#include "cloud/bind.h"
#include "platform/cause_text.h"
#include "console/console.h"
#include "console/console_input.h"
#include "console/console_text.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "machine/machine_mark.h"
#include "platform/system_error.h"
#include "platform/text.h"

#include <openssl/crypto.h>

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

// On a machine where this account may not store the mark, each run would send a new one.
// clang-format off
constexpr char kMarkNotStorable[] = "警告：无法保存机器码（没有写入权限）：%s\n";
// clang-format on

struct ConsolePaint {
    ConsolePaint() { PaintConsole(); }
    ~ConsolePaint() { RestoreConsole(); }
};

}  // namespace

bool BindAndReport() {
    std::string errorMessage;
    int32_t errorCode = 0;
    std::string cause;
    if (RunBind(".", errorMessage, errorCode, cause)) {
        PrintStored(kBindSucceeded);
        return true;
    }
    if (!cause.empty()) WriteToConsoleError(cause + "\n");
    Print(StoredTextToAnsi(kBindFailedPrefix) + errorMessage + "[" + std::to_string(errorCode) +
          "]\n");
    return false;
}

void WarnWhereMarkCannotBeStored() {
    std::string markPlace;
    if (CanStoreMachineMark(markPlace)) return;
    WriteToConsoleError(CauseText(kMarkNotStorable, {markPlace}));
    if (!HasAdministrativeRights()) WriteToConsoleError(RightsAdvice() + "\n");
}

int BindThreadProc() {
    BindAndReport();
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
    // The C library reads the console into this buffer of ours, which is wiped once the
    // password has been read. (Reading without a buffer, a byte at a time, would split the
    // double-byte characters of code page 936 at the Windows console.)
    static char consoleInput[BUFSIZ];
    std::setvbuf(stdin, consoleInput, _IOFBF, sizeof consoleInput);
    PrintStored(kAccountPrompt);
    ReadWord(stdin, name);
    // Echo goes off before the prompt shows, so a password typed the moment it appears is
    // never echoed.
    const bool hidden = HideInputEcho();
    PrintStored(kPasswordPrompt);
    // The password is the rest of its line, so one with spaces is sent as typed.
    ReadRestOfLine(stdin, password);
    if (hidden) ShowInputEcho();
    OPENSSL_cleanse(consoleInput, sizeof consoleInput);

    AccountName = name;
    AccountPassword = password;
    OPENSSL_cleanse(password, sizeof password);
    if (AccountName.empty() || AccountPassword.empty()) {
        WipeText(AccountPassword);
        PrintStored(kEmptyValue);
        return 0;
    }
    WarnWhereMarkCannotBeStored();
    PrintStored(kBindStarts);
    try {
        std::thread worker(BindThreadProc);
        worker.join();
    } catch (const std::system_error&) {
        // No worker could be started: nothing is printed, the pause still follows.
    }
    // The login wipes the password once its request has gone; a bind that ended before it
    // leaves it here.
    WipeText(AccountPassword);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return 0;
}
