// The bind procedure that the console's worker thread runs.
#include "cloud/bind.h"

#include "cloud/bind_outcomes.h"
#include "platform/encoding.h"
#include "cloud/login.h"
#include "cloud/transport.h"
#include "cloud/upload.h"
#include "config/xml_reader.h"

namespace {

// Absolute in either platform's manner: a leading slash or backslash, or a drive letter.
bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string ReadTrustedAuthoritySetting(const std::string& baseDirectory) {
    std::string path;
    ReadXmlAttribute(baseDirectory + "/config.xml", "//Data/var[@name='cloud_center_ca']", "value",
                     path);
    if (path.empty() || IsAbsolutePath(path)) return path;
    return baseDirectory + "/" + path;
}

bool RunBind(const std::string& baseDirectory, std::string& errorMessage, int32_t& errorCode) {
    ReportBindFailure(BindFailure::NotStarted, errorMessage, errorCode);
    std::string address;
    if (!ReadXmlAttribute(baseDirectory + "/config.xml", "//Data/var[@name='cloud_center']",
                          "value", address)) {
        ReportBindFailure(BindFailure::NoAddress, errorMessage, errorCode);
        return false;
    }
    SetTrustedAuthorityFile(ReadTrustedAuthoritySetting(baseDirectory));

    std::string token;
    if (!CloudLogin(address, errorMessage, errorCode, token)) return false;

    // A refused registration leaves the account signed in: no logout follows.
    if (!UploadRegisterMachine(address, token, baseDirectory, errorMessage, errorCode))
        return false;

    CloudLogout(address, token);
    return true;
}
