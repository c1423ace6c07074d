// System errors on Windows: FormatMessage's words and the number, the Administrators' rights.
#include "platform/system_error.h"

#include "platform/encoding.h"

#include <windows.h>

#include <cstdio>

namespace {

// clang-format off
inline constexpr char kRightsAdvice[] = "请以管理员身份运行本程序。";
// clang-format on

}  // namespace

std::string SystemErrorText(unsigned long error) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", error);
    char buffer[512] = {0};
    // Language 0: the thread's language, then the user's and the system's, as the console
    // shows them; the text comes in the ANSI code page.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? number : text + " (" + number + ")";
}

unsigned long LastSystemError() {
    return GetLastError();
}

bool IsLackOfRights(unsigned long error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD;
}

bool HasAdministrativeRights() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
        return false;
    // Against the effective token: a member whose token is not elevated does not count.
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

std::string RightsAdvice() {
    return StoredTextToAnsi(kRightsAdvice);
}
