// Windows conversions: MultiByteToWideChar / WideCharToMultiByte through UTF-16; the stored
// texts need none, code page 936 being the ANSI code page of the servers.
#include "platform/encoding.h"

#include <windows.h>

#include <new>
#include <vector>

bool encoding_detail::ConvertText(bool ansiToUtf8, const char* source, std::string& converted) {
    const UINT from = ansiToUtf8 ? CP_ACP : CP_UTF8;
    const UINT to = ansiToUtf8 ? CP_UTF8 : CP_ACP;
    const int n = MultiByteToWideChar(from, 0, source, -1, nullptr, 0);
    if (n <= 0) return false;
    std::vector<wchar_t> wide;
    try {
        wide.assign(static_cast<size_t>(n) + 1, L'\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (MultiByteToWideChar(from, 0, source, -1, wide.data(), n) <= 0) return false;
    const int r = WideCharToMultiByte(to, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (r <= 0) return false;
    converted.assign(static_cast<size_t>(r), '\0');
    return WideCharToMultiByte(to, 0, wide.data(), -1, &converted[0], r, nullptr, nullptr) > 0;
}

std::string StoredTextToAnsi(const char* cp936Text) {
    return cp936Text ? cp936Text : "";
}
