// Stored texts on Linux: decoded from code page 936 and handed to the encoding helpers, which
// write them in the codeset of the process locale.
#include "console_text.h"

#include "encoding.h"

#include <iconv.h>

#include <cstring>
#include <vector>

std::string StoredTextToAnsi(const char* cp936Text) {
    if (!cp936Text || !*cp936Text) return std::string();
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return cp936Text;
    std::string utf8;
    char* in = const_cast<char*>(cp936Text);
    size_t inLeft = std::strlen(cp936Text);
    std::vector<char> out(inLeft * 3 + 1);
    char* o = out.data();
    size_t oLeft = out.size() - 1;
    const bool ok = iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return cp936Text;  // only our own texts come here, all valid code page 936
    utf8.assign(out.data(), o);
    const int32_t size = Utf8ToAnsi(utf8.c_str(), nullptr, 0);
    if (size <= 0) return utf8;
    std::vector<char> ansi(static_cast<size_t>(size), '\0');
    Utf8ToAnsi(utf8.c_str(), ansi.data(), size);
    return std::string(ansi.data());
}
