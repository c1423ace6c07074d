// The enroller's entry with options: parsing, refusals, help, version and the scripted bind.
#include "console/option_runs.h"

#include "platform/cause_text.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "console/console.h"
#include "console/console_frontend.h"
#include "console/option_texts.h"
#include "console/password_file.h"
#include "console/set_texts.h"
#include "platform/system_error.h"
#include "platform/text.h"

#include <system_error>
#include <thread>

#ifndef KELO_VERSION_TEXT
// Turns an argument list into an exit code: no arguments open the dialogue, anything else is
// parsed and handed to the job of its mode. A refused command line ends with code 2 before any job
// starts. The scripted bind reads the password file, puts the account and password into the
// globals AccountName and AccountPassword, and runs BindAndReport on a worker thread, whose result
// becomes the exit code. The globals must be filled before that thread starts, and the password is
// wiped after it ends.
#define KELO_VERSION_TEXT "unknown"
#endif

namespace {

// ModesTogether takes the return below the switch. None shares that path but does not arrive here,
// because RunEnroller asks for a text only after an error.
const char* UsageRefusal(UsageError error) {
    switch (error) {
        case UsageError::UnknownOption:
            return kRefusedUnknownOption;
        case UsageError::GivenTwice:
            return kRefusedGivenTwice;
        case UsageError::MissingValue:
            return kRefusedMissingValue;
        case UsageError::AccountWithoutFile:
            return kRefusedAccountWithoutFile;
        case UsageError::FileWithoutAccount:
            return kRefusedFileWithoutAccount;
        case UsageError::EmptyAccount:
            return kRefusedEmptyAccount;
        case UsageError::AccountTooLong:
            return kRefusedAccountTooLong;
        case UsageError::AccountBadBytes:
            return kRefusedAccountBadBytes;
        case UsageError::SetNotNameValue:
            return kRefusedSetNotNameValue;
        case UsageError::SetUnknownName:
            return kRefusedSetUnknownName;
        case UsageError::SetEmptyValue:
            return kRefusedSetEmptyValue;
        case UsageError::ModesTogether:
        case UsageError::None:
            break;
    }
    return kRefusedModesTogether;
}

// Consulted only when the reader reported no system error; otherwise RunScripted uses the text
// that carries the system's reason. Unreadable takes the return below the switch.
const char* PasswordRefusal(PasswordFileError error) {
    switch (error) {
        case PasswordFileError::Missing:
            return kRefusedPasswordMissing;
        case PasswordFileError::IsFolder:
            return kRefusedPasswordFolder;
        case PasswordFileError::Empty:
            return kRefusedPasswordEmpty;
        case PasswordFileError::TooLong:
            return kRefusedPasswordTooLong;
        case PasswordFileError::BadBytes:
            return kRefusedPasswordBadBytes;
        case PasswordFileError::Unreadable:
        case PasswordFileError::None:
            break;
    }
    return kRefusedPasswordUnreadable;
}

// The program's own name, without its folder.
std::string BaseName(const std::string& path) {
    // Both separators count on either platform: "/opt/kelo/enroller" gives "enroller" and
    // "C:\kelo\enroller.exe" gives "enroller.exe". A path that is empty or ends in a separator
    // falls back to "enroller".
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "enroller" : name;
}

// The line, followed by the advice to run with the machine's full rights when the system error
// says the process lacked them and it runs without them.
std::string WithRightsAdvice(const std::string& ansiLine, unsigned long systemError) {
    // A process that already has full rights gets the plain line, since the advice could not help
    // it.
    if (!IsLackOfRights(systemError) || HasAdministrativeRights()) return ansiLine;
    return ansiLine + "\n" + RightsAdvice();
}

}  // namespace

// The line comes without a line end, which is added here; the usage text brings its own.
void PrintRefusal(const std::string& ansiLine, const std::string& programName) {
    WriteToConsoleError(programName + ": " + ansiLine + "\n" +
                        CauseText(kUsageLine, {programName}));
}

int RunScripted(const Options& options, const std::string& programName) {
    std::string password;
    unsigned long systemError = 0;
    const PasswordFileError error = ReadPasswordFile(options.passwordFile, password, systemError);
    // The name "-" means standard input, so messages show a readable phrase in its place.
    const std::string shownFile =
        options.passwordFile == "-" ? StoredTextToAnsi(kStandardInput) : options.passwordFile;
    if (error != PasswordFileError::None) {
        // A file the system refused names the system's reason, and the rights it takes.
        const std::string refusal = systemError != 0
                                        ? CauseText(kRefusedPasswordUnreadableBecause,
                                                    {shownFile, SystemErrorText(systemError)})
                                        : CauseText(PasswordRefusal(error), {shownFile});
        PrintRefusal(WithRightsAdvice(refusal, systemError), programName);
        return 2;
    }
    // This is a warning only: the bind goes on with the password already read.
    if (PasswordFileReadableByOthers(options.passwordFile))
        WriteToConsoleError(CauseText(kWarnPasswordReadable, {shownFile}));

    WarnWhereMarkCannotBeStored();
    // RunBind is given just the base directory, so the account and password reach the bind through
    // these globals.
    AccountName = options.account;
    AccountPassword = password;
    // The local copy goes at once, so the wipe after the join has only the global left to clear.
    WipeText(password);
    // Stays false when no thread could be started, so that case ends with exit code 1 like a
    // failed bind.
    bool bound = false;
    try {
        // The bind runs on a worker thread, as the dialogue's does (COM and the mark lock are
        // set up for that shape).
        std::thread worker([&bound] { bound = BindAndReport(); });
        // The worker writes to a local of this function, so it must have finished before the
        // result is read or the function returns.
        worker.join();
    } catch (const std::system_error&) {
        // No worker could be started: nothing was sent.
    }
    WipeText(AccountPassword);
    return bound ? 0 : 1;
}

int RunEnroller(const std::string& programPath, const std::vector<std::string>& arguments) {
    // The dialogue calls PrepareProcess itself, so this branch comes before the call below.
    if (arguments.empty()) return RunConsoleFrontEnd();
    PrepareProcess();
    const std::string program = BaseName(programPath);
    const Options options = ParseOptions(arguments);
    // Must come before the switch: after a clash of modes, the mode field still holds the first
    // one found.
    if (options.error != UsageError::None) {
        PrintRefusal(CauseText(UsageRefusal(options.error), {options.subject}), program);
        return 2;
    }
    switch (options.mode) {
        case RunMode::Help:
            WriteToConsole(CauseText(kHelpText, {program}));
            return 0;
        case RunMode::Version:
            WriteToConsole(std::string("Kelo enroller ") + KELO_VERSION_TEXT + "\n");
            return 0;
        case RunMode::Scripted:
            return RunScripted(options, program);
        case RunMode::Check:
            return RunCheck();
        case RunMode::ForgetMark:
            return RunForgetMark();
        case RunMode::Set:
            return RunSet(options);
        case RunMode::Interactive:
            break;
    }
    return RunConsoleFrontEnd();
}
