// --set NAME=VALUE: the operator's settings written into config.xml of the working folder, each
// value judged first by the rules the bind and --check apply. No network, no machine mark.
#include "console/option_runs.h"

#include "cloud/bind_causes.h"
#include "cloud/cause_text.h"
#include "config/config_writer.h"
#include "config/full_path.h"
#include "config/setting_rules.h"
#include "console/console.h"
#include "console/set_texts.h"

#include <string>

namespace {

// The cause line of a value that must not be written; "" when it may be.
std::string ValueFault(const std::string& name, const std::string& value) {
    const std::string shown = ShownValue(value);
    if (name == "cloud_center") {
        switch (FaultOfCloudCenterAddress(value)) {
            case AddressFault::Scheme:
                return CauseText(kSetAddressScheme, {shown, ShownValue(SchemeOfAddress(value))});
            case AddressFault::Empty:  // refused with the command line already
            case AddressFault::Malformed:
                return CauseText(kSetAddressMalformed, {shown});
            case AddressFault::BadPort:
                return CauseText(kSetAddressBadPort, {shown});
            case AddressFault::None:
                return "";
        }
    }
    // The file as the bind will look for it: a relative path below the working folder.
    const std::string file = FullPath(SettingPathBelow(".", value));
    switch (FaultOfAuthorityFile(SettingPathBelow(".", value))) {
        case AuthorityFileFault::Missing:
            return CauseText(kSetAuthorityMissing, {shown, file});
        case AuthorityFileFault::Folder:
            return CauseText(kSetAuthorityFolder, {shown, file});
        case AuthorityFileFault::Empty:
            return CauseText(kSetAuthorityEmpty, {shown, file});
        case AuthorityFileFault::NoCertificate:
            return CauseText(kSetAuthorityNoCertificate, {shown, file});
        case AuthorityFileFault::Unreadable:
            return CauseText(kSetAuthorityUnreadable, {shown, file});
        case AuthorityFileFault::None:
            break;
    }
    return "";
}

}  // namespace

int RunSet(const Options& options) {
    bool refused = false;
    for (const auto& setting : options.settings) {
        const std::string fault = ValueFault(setting.first, setting.second);
        if (fault.empty()) continue;
        WriteToConsoleError(fault + "\n");
        refused = true;
    }
    if (refused) return 2;

    const std::string path = "./config.xml";
    const std::string shownPath = FullPath(path);
    std::string reason;
    switch (WriteConfigValues(path, options.settings, reason)) {
        case ConfigWriteOutcome::NotXml:
            WriteToConsoleError(CauseText(kCauseSettingsNotXml, {shownPath}) + "\n");
            return 2;
        case ConfigWriteOutcome::Unreadable:
            WriteToConsoleError(CauseText(kSetUnreadable, {shownPath, reason}));
            return 1;
        case ConfigWriteOutcome::Unwritable:
            WriteToConsoleError(CauseText(kSetUnwritable, {shownPath, reason}));
            return 1;
        case ConfigWriteOutcome::Written:
            break;
    }
    for (const auto& setting : options.settings)
        WriteToConsole(
            CauseText(kSetWritten, {shownPath, setting.first, ShownValue(setting.second)}));
    return 0;
}
