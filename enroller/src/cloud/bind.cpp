// The bind procedure that the console's worker thread runs.
#include "cloud/bind.h"

#include "cloud/bind_causes.h"
#include "cloud/bind_outcomes.h"
#include "cloud/cause_text.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "cloud/transport.h"
#include "cloud/upload.h"
#include "config/full_path.h"
#include "config/xml_reader.h"

namespace {

// Absolute in either platform's manner: a leading slash or backslash, or a drive letter.
bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The value as a cause line shows it: a control character would break the line.
std::string Shown(const std::string& value) {
    std::string shown = value;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// What is wrong with an address the run would still use; "" when none of these is.
std::string AddressProblem(const std::string& file, const std::string& address) {
    if (address.empty()) return CauseText(kCauseSettingEmpty, {file});
    const size_t scheme = address.find("://");
    if (scheme != std::string::npos)
        return CauseText(kCauseAddressWithScheme,
                         {file, Shown(address), Shown(address.substr(0, scheme + 3))});
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return CauseText(kCauseAddressMalformed, {file, Shown(address)});
    return "";
}

const char* SettingsCause(XmlReadFailure why) {
    switch (why) {
        case XmlReadFailure::FileMissing:
            return kCauseSettingsMissing;
        case XmlReadFailure::FileUnreadable:
            return kCauseSettingsUnreadable;
        case XmlReadFailure::NotXml:
            return kCauseSettingsNotXml;
        case XmlReadFailure::NoMatch:
        case XmlReadFailure::None:
            break;
    }
    return kCauseSettingAbsent;
}

}  // namespace

bool ReadCloudCenterAddress(const std::string& baseDirectory, std::string& address,
                            std::string& cause) {
    const std::string path = baseDirectory + "/config.xml";
    XmlReadFailure why;
    const bool read =
        ReadXmlAttributeExplained(path, "//Data/var[@name='cloud_center']", "value", address, why);
    cause = read ? AddressProblem(FullPath(path), address)
                 : CauseText(SettingsCause(why), {FullPath(path)});
    return read;
}

std::string ReadTrustedAuthoritySetting(const std::string& baseDirectory) {
    std::string path;
    ReadXmlAttribute(baseDirectory + "/config.xml", "//Data/var[@name='cloud_center_ca']", "value",
                     path);
    if (path.empty() || IsAbsolutePath(path)) return path;
    return baseDirectory + "/" + path;
}

bool RunBind(const std::string& baseDirectory, std::string& errorMessage, int32_t& errorCode,
             std::string& cause) {
    cause.clear();
    ReportBindFailure(BindFailure::NotStarted, errorMessage, errorCode);
    std::string address;
    std::string addressProblem;
    if (!ReadCloudCenterAddress(baseDirectory, address, addressProblem)) {
        cause = addressProblem;
        ReportBindFailure(BindFailure::NoAddress, errorMessage, errorCode);
        return false;
    }
    // Every request of the run is made with the same trust.
    CloudCall call;
    call.authorityFile = ReadTrustedAuthoritySetting(baseDirectory);

    std::string token;
    if (!CloudLogin(address, errorMessage, errorCode, token, call)) {
        // An address the transport could not use is the setting's fault: the operator is sent
        // to config.xml, not to the network. A cause stands only when the exchange failed (a
        // refusal by the center carries its own message).
        cause = !addressProblem.empty() && !call.cause.empty() ? addressProblem : call.cause;
        return false;
    }

    // A refused registration leaves the account signed in: no logout follows.
    if (!UploadRegisterMachine(address, token, baseDirectory, errorMessage, errorCode, call)) {
        cause = call.cause;
        return false;
    }

    CloudLogout(address, token, call);
    return true;
}

bool RunBind(const std::string& baseDirectory, std::string& errorMessage, int32_t& errorCode) {
    std::string cause;
    return RunBind(baseDirectory, errorMessage, errorCode, cause);
}
