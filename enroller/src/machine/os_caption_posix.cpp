// The OS caption on Linux: PRETTY_NAME of the os-release file.
#include <unistd.h>

#include <fstream>

#include "machine/os_caption.h"
#include "machine/os_release_posix.h"
#include "platform/encoding.h"

namespace {

// Undoes the shell quoting os-release allows: "..." with \ escapes, '...' literal, bare words.
std::string Unquote(const std::string& raw) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Outside quotes a backslash escapes whatever follows; inside double quotes only a quote,
        // backslash, dollar or backtick, so "a\$b\n" yields a$b\n with the second backslash kept.
        // One that ends the text stays literal.
        const bool escapable =
            i + 1 < raw.size() &&
            (quote == 0 || std::string("\"\\$`").find(raw[i + 1]) != std::string::npos);
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (c == '\\' && escapable) {
            // Taken before the closing-quote test, so an escaped quote joins the text instead of
            // ending it.
            out += raw[++i];
        } else if (c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool ReadOsReleaseField(const std::string& path, const std::string& key, std::string& value) {
    std::ifstream in(path);
    if (!in) return false;
    bool found = false;
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const size_t eq = line.find('=', start);
        // The whole name up to '=' must equal the key: a longer name sharing its start, or a blank
        // before '=', does not match.
        if (eq == std::string::npos || line.compare(start, eq - start, key) != 0) continue;
        std::string raw = line.substr(eq + 1);
        // Trimmed before unquoting, so blanks inside the quotes survive and a CRLF file leaves no
        // '\r' behind.
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
            raw.pop_back();
        last = Unquote(raw);
        found = true;
    }
    // Reaching the end of the file is normal; a read error discards even a value already found.
    if (in.bad() || !found) return false;
    value = last;
    return true;
}

bool ReadOsCaptionFrom(const std::string& osReleasePath, std::string& caption) {
    std::string utf8;
    if (!ReadOsReleaseField(osReleasePath, "PRETTY_NAME", utf8)) return false;
    std::string ansi;
    // A failed conversion also returns false, with `caption` still untouched.
    if (!Utf8ToAnsiString(utf8.c_str(), ansi)) return false;
    caption = ansi;
    return true;
}

bool ReadOsCaption(std::string& caption) {
    // The file's standard place, and the vendor copy that stands in when it is absent.
    const char* path =
        access("/etc/os-release", F_OK) == 0 ? "/etc/os-release" : "/usr/lib/os-release";
    // The choice rests on existence alone: an /etc file without PRETTY_NAME gives false, not the
    // vendor's name.
    return ReadOsCaptionFrom(path, caption);
}
