// The enroller's command line: which job a run does, and what a script handed it.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class RunMode {
    Interactive,  // no option: the console dialogue
    Help,         // --help
    Version,      // --version
    Scripted,     // --account NAME --password-file FILE
    Check,        // --check
    ForgetMark,   // --forget-mark
    Set,          // --set NAME=VALUE, repeatable
};

// Why a command line was refused; the console prints the matching line.
enum class UsageError {
    None,
    UnknownOption,       // `subject`: the option as given
    GivenTwice,          // `subject`: the option
    MissingValue,        // `subject`: the option that lacks its value
    AccountWithoutFile,  // --account without --password-file
    FileWithoutAccount,  // --password-file without --account
    EmptyAccount,
    AccountTooLong,   // over 259 bytes, the console's limit
    AccountBadBytes,  // neither UTF-8 nor GBK
    ModesTogether,    // more than one job asked for; `subject`: the second
    SetNotNameValue,  // --set without NAME=VALUE; `subject`: its value
    SetUnknownName,   // `subject`: a name --set does not write
    SetEmptyValue,    // `subject`: the name
};

struct Options {
    RunMode mode = RunMode::Interactive;
    std::string account;
    std::string passwordFile;                                   // "-" is standard input
    std::vector<std::pair<std::string, std::string>> settings;  // --set, in the given order
    UsageError error = UsageError::None;
    std::string subject;
};

// Reads the arguments after the program name. Options are "--name" or "--name=value"; a value
// may also follow as the next argument. On a refused line, `error` and `subject` say why.
Options ParseOptions(const std::vector<std::string>& arguments);

// The settings --set may write: the operator's; the product's own (version, the package
// number) come with the product.
inline constexpr const char* kSettableNames[] = {"cloud_center", "cloud_center_ca"};

// The longest value the enroller takes, the console's buffer less its terminating zero.
inline constexpr size_t kMaxValueBytes = 259;

// True when the bytes are valid UTF-8 (shortest forms, no surrogates) or valid GBK (code page
// 936: ASCII, or a lead byte 0x81-0xFE and a trail byte 0x40-0xFE other than 0x7F). A zero byte
// is neither: it would cut the value short.
bool IsUtf8OrGbk(const std::string& bytes);
