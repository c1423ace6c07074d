// POSIX conversions with iconv. The ANSI code page is the codeset of the process locale
// (LC_CTYPE as the program set it); the plain C locale counts as UTF-8.
#include "encoding.h"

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
    Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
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

// Decodes the whole text to UTF-32 code points; an invalid or cut sequence becomes U+FFFD and
// decoding goes on after its first byte, never past the end.
bool Decode(const std::string& codeset, const char* text, size_t length, std::u32string& out) {
    Iconv cd("UTF-32LE", codeset);
    if (!cd.ok()) return false;
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    // A large output block: iconv redoes part of its work each time the output fills up.
    std::vector<unsigned char> buf(std::min<size_t>(length + 1, 64 * 1024) * 4);
    out.reserve(out.size() + length);
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf.data());
        size_t oLeft = buf.size();
        size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        const int err = errno;
        const size_t got = (buf.size() - oLeft) / 4;
        for (size_t i = 0; i < got; ++i) {
            const unsigned char* b = &buf[4 * i];
            out += static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24));
        }
        if (r == static_cast<size_t>(-1)) {
            if (err == E2BIG) continue;
            if (err == EILSEQ || err == EINVAL) {
                out += U'\xFFFD';
                ++in;
                --inLeft;
                iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            return false;
        }
    }
    return true;
}

// Encodes the code points a block at a time; one the target lacks becomes '?', as Windows does,
// and encoding goes on with the next one.
bool Encode(const std::string& codeset, const std::u32string& text, std::string& out) {
    Iconv cd(codeset, "UTF-32LE");
    if (!cd.ok()) return false;
    constexpr size_t kBlock = 1024;
    unsigned char le[kBlock * 4];
    char buf[4096];
    for (size_t done = 0; done < text.size();) {
        const size_t count = std::min(kBlock, text.size() - done);
        for (size_t i = 0; i < count; ++i) {
            const char32_t c = text[done + i];
            for (int k = 0; k < 4; ++k) le[4 * i + k] = static_cast<unsigned char>(c >> (8 * k));
        }
        done += count;
        char* in = reinterpret_cast<char*>(le);
        size_t inLeft = count * 4;
        while (inLeft >= 4) {
            char* o = buf;
            size_t oLeft = sizeof(buf);
            const size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
            const int err = errno;
            out.append(buf, sizeof(buf) - oLeft);
            if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
            // `in` stands at the code point that could not be encoded.
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            out += '?';
            in += 4;
            inLeft -= 4;
        }
    }
    return true;
}

// The text from one codeset to the other; `out` is untouched when that cannot be done at all.
bool Recode(const std::string& from, const std::string& to, const char* text, size_t length,
            std::string& out) {
    std::u32string wide;
    std::string encoded;
    if (!Decode(from, text, length, wide) || !Encode(to, wide, encoded)) return false;
    out = std::move(encoded);
    return true;
}

}  // namespace

bool encoding_detail::ConvertText(bool ansiToUtf8, const char* source, std::string& converted) {
    const std::string ansi = AnsiCodeset();
    // Terminator included, as the Windows functions count it.
    return Recode(ansiToUtf8 ? ansi : "UTF-8", ansiToUtf8 ? "UTF-8" : ansi, source,
                  std::strlen(source) + 1, converted);
}

bool Cp936ToAnsi(const char* source, std::string& converted) {
    return Recode("CP936", AnsiCodeset(), source, std::strlen(source), converted);
}
