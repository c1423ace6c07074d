// POSIX conversions with iconv. The ANSI code page is the codeset of the process locale
// (LC_CTYPE as the program set it); the plain C locale counts as UTF-8.
#include "platform/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string AnsiCodeset() {
    const char* cs = nl_langinfo(CODESET);
    if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0)
        return "UTF-8";
    return cs;
}

class Iconv {
  public:
    Iconv(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// Runs the whole text through the conversion, writing in large blocks (iconv redoes part of its
// work each time the output fills up). Where it meets input it cannot convert, `replacement` is
// written, `skip` input bytes are passed over and conversion goes on; never past the end.
bool Convert(const Iconv& cd, const char* text, size_t length, const std::string& replacement,
             size_t skip, std::string& out) {
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    std::vector<char> buf(std::clamp<size_t>(4 * length, 4096, 64 * 1024));
    while (inLeft >= skip) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        const size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        const int err = errno;
        out.append(buf.data(), buf.size() - oLeft);
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        if (err != EILSEQ && err != EINVAL) return false;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        out += replacement;
        in += skip;
        inLeft -= skip;
    }
    return true;
}

// U+FFFD in UTF-32LE.
const std::string kReplacementUtf32le{static_cast<char>(0xFD), static_cast<char>(0xFF), 0, 0};

// The text in UTF-32LE; an invalid or cut sequence becomes U+FFFD and decoding goes on after its
// first byte.
bool Decode(const std::string& codeset, const char* text, size_t length, std::string& utf32le) {
    Iconv cd("UTF-32LE", codeset);
    return cd.ok() && Convert(cd, text, length, kReplacementUtf32le, 1, utf32le);
}

// UTF-32LE text in the codeset; a code point the target lacks becomes '?', as Windows does, and
// encoding goes on with the next one.
bool Encode(const std::string& codeset, const std::string& utf32le, std::string& out) {
    Iconv cd(codeset, "UTF-32LE");
    return cd.ok() && Convert(cd, utf32le.data(), utf32le.size(), "?", 4, out);
}

// The text from one codeset to the other; `out` is untouched when that cannot be done at all.
bool Recode(const std::string& from, const std::string& to, const char* text, size_t length,
            std::string& out) {
    std::string utf32le;
    utf32le.reserve(4 * (length + 1));  // what one code point per byte takes
    std::string encoded;
    if (!Decode(from, text, length, utf32le) || !Encode(to, utf32le, encoded)) return false;
    out = std::move(encoded);
    return true;
}

// A zero-terminated text in code page 936 in the ANSI code page of this process. Returns false,
// with `converted` untouched, when it cannot be converted.
bool Cp936ToAnsi(const char* source, std::string& converted) {
    return Recode("CP936", AnsiCodeset(), source, std::strlen(source), converted);
}

}  // namespace

bool encoding_detail::ConvertText(bool ansiToUtf8, const char* source, std::string& converted) {
    const std::string ansi = AnsiCodeset();
    // Terminator included, as the Windows functions count it.
    return Recode(ansiToUtf8 ? ansi : "UTF-8", ansiToUtf8 ? "UTF-8" : ansi, source,
                  std::strlen(source) + 1, converted);
}

std::string StoredTextToAnsi(const char* cp936Text) {
    if (!cp936Text || !*cp936Text) return std::string();
    std::string text;
    // Only our own texts come here, all valid code page 936.
    if (!Cp936ToAnsi(cp936Text, text)) return cp936Text;
    return text;
}
