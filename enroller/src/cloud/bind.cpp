// The bind procedure that the console's worker thread runs.
#include "cloud/bind.h"

#include "cloud/bind_causes.h"
#include "cloud/bind_outcomes.h"
#include "platform/cause_text.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "cloud/transport.h"
#include "cloud/upload.h"
#include "config/full_path.h"
#include "config/setting_rules.h"
#include "config/xml_reader.h"

namespace {

// What is wrong with an address the run would still use; "" when none of these is.
std::string AddressProblem(const std::string& file, const std::string& address) {
    switch (FaultOfCloudCenterAddress(address)) {
        case AddressFault::Empty:
            return CauseText(kCauseSettingEmpty, {file});
        case AddressFault::Scheme:
            return CauseText(kCauseAddressWithScheme,
                             {file, ShownValue(address), ShownValue(SchemeOfAddress(address))});
        case AddressFault::Malformed:
            return CauseText(kCauseAddressMalformed, {file, ShownValue(address)});
        case AddressFault::BadPort:
            return CauseText(kCauseAddressBadPort, {file, ShownValue(address)});
        case AddressFault::None:
            break;
    }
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
    return SettingPathBelow(baseDirectory, path);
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
