// --set NAME=VALUE: the operator's settings written into config.xml of the working folder, each
// value judged first by the rules the bind and --check apply. No network, no machine mark.
#include "console/option_runs.h"

#include "cloud/bind_causes.h"
#include "platform/cause_text.h"
#include "config/config_writer.h"
#include "config/full_path.h"
#include "config/setting_rules.h"
#include "console/console.h"
#include "console/set_texts.h"

#include <initializer_list>
#include <string>

namespace {

// The cause line of a cloud_center value that must not be written; "" when it may be.
std::string AddressFaultLine(const std::string& value) {
    const std::string shown = ShownValue(value);
    switch (FaultOfCloudCenterAddress(value)) {
        case AddressFault::Scheme:
            return CauseText(kSetAddressScheme, {shown, ShownValue(SchemeOfAddress(value))});
        case AddressFault::Empty:  // refused with the command line already
        case AddressFault::Malformed:
            return CauseText(kSetAddressMalformed, {shown});
        case AddressFault::BadPort:
            return CauseText(kSetAddressBadPort, {shown});
        case AddressFault::None:
            break;
    }
    return "";
}

// The same for a cloud_center_ca value: the file as the bind will look for it (a relative path
// below the working folder).
std::string AuthorityFaultLine(const std::string& value) {
    const std::string path = SettingPathBelow(".", value);
    const std::initializer_list<std::string> places = {ShownValue(value), FullPath(path)};
    switch (FaultOfAuthorityFile(path)) {
        case AuthorityFileFault::Missing:
            return CauseText(kSetAuthorityMissing, places);
        case AuthorityFileFault::Folder:
            return CauseText(kSetAuthorityFolder, places);
        case AuthorityFileFault::Empty:
            return CauseText(kSetAuthorityEmpty, places);
        case AuthorityFileFault::NoCertificate:
            return CauseText(kSetAuthorityNoCertificate, places);
        case AuthorityFileFault::Unreadable:
            return CauseText(kSetAuthorityUnreadable, places);
        case AuthorityFileFault::None:
            break;
    }
    return "";
}

}  // namespace

int RunSet(const Options& options) {
    bool refused = false;
    for (const auto& setting : options.settings) {
        const std::string fault = setting.first == "cloud_center"
                                      ? AddressFaultLine(setting.second)
                                      : AuthorityFaultLine(setting.second);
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
