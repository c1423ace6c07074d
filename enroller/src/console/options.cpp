// Command-line parsing of the enroller, kept apart from the console so that it is tested alone.
#include "console/options.h"

namespace {

// Turns the argument vector into an Options value without printing anything. ParseOptions walks
// the arguments from left to right while Parser records which options were given, then a table
// picks the one mode they ask for, and the scripted mode's account and file are checked last. The
// first refusal is kept in the result and ends the work, so callers must look at the error before
// the mode. The two byte checks decide whether text is acceptable as UTF-8 or GBK.
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A zero byte would end the text early wherever it is handled as a C string.
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned long code;
        // Lead bytes C0 and C1 are left out because they could only encode values below 0x80,
        // which take one byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Refuses a character cut off by the end of the string, and keeps the loop below inside
        // it.
        if (i + length > s.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            // Each trailing byte adds six bits: E4 B8 AD starts as 0x4, becomes 0x138, then
            // 0x4E2D.
            code = (code << 6) | (t & 0x3F);
        }
        // Refuses values written longer than needed (E0 80 80 gives 0), surrogates (ED A0 80 gives
        // 0xD800) and values past the Unicode range (F4 90 80 80 gives 0x110000).
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Reads in pairs, because a trail byte may itself lie in the ASCII range: the pair 81 5C is one
// character, not a lead byte and a backslash. A lead byte with nothing after it is refused.
bool IsValidGbk(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        if (c < 0x80) continue;
        if (c == 0x80 || c == 0xFF || i + 1 >= s.size()) return false;
        const unsigned char t = static_cast<unsigned char>(s[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    }
    return true;
}

// The flags remember that an option was given even when its value is empty, which the strings in
// Options cannot show.
struct Parser {
    Options options;
    bool account = false, passwordFile = false, check = false, forget = false, help = false,
         version = false;

    // One --set NAME=VALUE: a name of kSettableNames, given once, with a value.
    void Set(const std::string& argument) {
        // Splits at the first equals sign, so any later one belongs to the value.
        const size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            Refuse(UsageError::SetNotNameValue, argument);
            return;
        }
        const std::string name = argument.substr(0, equals);
        bool settable = false;
        for (const char* known : kSettableNames) settable = settable || name == known;
        if (!settable) {
            Refuse(UsageError::SetUnknownName, name);
            return;
        }
        // The earlier settings are themselves the record of what was given, so a repeated name is
        // refused even with the same value.
        for (const auto& given : options.settings)
            if (given.first == name) {
                Refuse(UsageError::GivenTwice, "--set " + name);
                return;
            }
        if (equals + 1 == argument.size()) {
            Refuse(UsageError::SetEmptyValue, name);
            return;
        }
        options.settings.emplace_back(name, argument.substr(equals + 1));
    }

    // Keeps the first refusal and ignores later ones. It returns false so that Once can pass the
    // result straight on.
    bool Refuse(UsageError error, const std::string& subject) {
        if (options.error == UsageError::None) {
            options.error = error;
            options.subject = subject;
        }
        return false;
    }

    // Marks the flag given; false (refused) when it was given before.
    bool Once(bool& given, const std::string& name) {
        if (given) return Refuse(UsageError::GivenTwice, name);
        given = true;
        return true;
    }
};

}  // namespace

// An empty string passes both checks, so emptiness has to be tested separately.
bool IsUtf8OrGbk(const std::string& bytes) {
    return IsValidUtf8(bytes) || IsValidGbk(bytes);
}

Options ParseOptions(const std::vector<std::string>& arguments) {
    Parser p;
    for (size_t i = 0; i < arguments.size() && p.options.error == UsageError::None; ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        // Cuts at the first equals sign: "--set=cloud_center=host" leaves "cloud_center=host" for
        // Set to split again.
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }
        const bool takesValue = name == "--account" || name == "--password-file" || name == "--set";
        if (takesValue && !hasValue) {
            if (i + 1 >= arguments.size()) {
                p.Refuse(UsageError::MissingValue, name);
                break;
            }
            // The next argument is taken whatever it looks like, so "--account --check" makes
            // "--check" the account. Advancing i keeps it from being parsed as an option.
            value = arguments[++i];
        } else if (!takesValue && hasValue) {
            // An option that takes no value is refused even for a bare "--help=", and the argument
            // is shown as typed.
            p.Refuse(UsageError::UnknownOption, arguments[i]);
            break;
        }
        if (name == "--account") {
            if (p.Once(p.account, name)) p.options.account = value;
        } else if (name == "--password-file") {
            if (p.Once(p.passwordFile, name)) p.options.passwordFile = value;
        } else if (name == "--set") {
            p.Set(value);
        } else if (name == "--check") {
            p.Once(p.check, name);
        } else if (name == "--forget-mark") {
            p.Once(p.forget, name);
        } else if (name == "--help") {
            p.Once(p.help, name);
        } else if (name == "--version") {
            p.Once(p.version, name);
        } else {
            p.Refuse(UsageError::UnknownOption, arguments[i]);
        }
    }
    Options& o = p.options;
    if (o.error != UsageError::None) return o;

    // Either half of the scripted pair selects that mode, so a lone --password-file reaches the
    // pair checks below instead of going unnoticed.
    const struct {
        bool given;
        RunMode mode;
        const char* name;
    } modes[] = {{p.help, RunMode::Help, "--help"},
                 {p.version, RunMode::Version, "--version"},
                 {p.account || p.passwordFile, RunMode::Scripted, "--account"},
                 {p.check, RunMode::Check, "--check"},
                 {p.forget, RunMode::ForgetMark, "--forget-mark"},
                 {!o.settings.empty(), RunMode::Set, "--set"}};
    bool chosen = false;
    for (const auto& m : modes) {
        if (!m.given) continue;
        if (chosen) {
            // Table order decides which name is shown: "--check --help" chooses Help first and
            // then refuses "--check".
            p.Refuse(UsageError::ModesTogether, m.name);
            return o;
        }
        chosen = true;
        o.mode = m.mode;
    }
    if (o.mode != RunMode::Scripted) return o;
    // Presence is tested before content, so a missing option and an empty value get different
    // refusals. "--password-file=" counts as given and is caught by the last test as a missing
    // value.
    if (!p.passwordFile)
        p.Refuse(UsageError::AccountWithoutFile, "");
    else if (!p.account)
        p.Refuse(UsageError::FileWithoutAccount, "");
    else if (o.account.empty())
        p.Refuse(UsageError::EmptyAccount, "");
    else if (o.account.size() > kMaxValueBytes)
        p.Refuse(UsageError::AccountTooLong, "");
    else if (!IsUtf8OrGbk(o.account))
        p.Refuse(UsageError::AccountBadBytes, "");
    else if (o.passwordFile.empty())
        p.Refuse(UsageError::MissingValue, "--password-file");
    return o;
}
