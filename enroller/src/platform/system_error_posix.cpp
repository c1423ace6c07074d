// System errors off Windows: strerror's words under the process's locale, root's rights.
#include "platform/system_error.h"

#include "platform/encoding.h"

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <unistd.h>

namespace {

// clang-format off
inline constexpr char kRightsAdvice[] = "请以 root 身份运行本程序（例如使用 sudo）。";
// clang-format on

// The locale the environment names, for messages and their codeset: the process itself sets
// only its character type, so the C library's own messages would otherwise stay in English.
// Made once and kept for the process; null when the environment names no usable locale.
locale_t MessagesLocale() {
    static const locale_t locale = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", nullptr);
    return locale;
}

}  // namespace

std::string SystemErrorText(unsigned long error) {
    const int number = static_cast<int>(error);
    const locale_t locale = MessagesLocale();
    const char* text = locale ? strerror_l(number, locale) : std::strerror(number);
    std::string line = text && *text ? text : "errno " + std::to_string(number);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

unsigned long LastSystemError() {
    return static_cast<unsigned long>(errno);
}

bool IsLackOfRights(unsigned long error) {
    return error == EACCES || error == EPERM;
}

bool HasAdministrativeRights() {
    return geteuid() == 0;
}

std::string RightsAdvice() {
    return StoredTextToAnsi(kRightsAdvice);
}
