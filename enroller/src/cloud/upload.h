// The machine registration: this server's profile and mark, posted under the access token.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "cloud/transport.h"

// Gathers the profile (configuration below baseDir) and the machine mark, posts them to
// "https://<address>/client/upload_register_machine" and reads the reply. True when the cloud
// center answered 0 or 304. On failure: an empty mark (or address) gives "获取服务器机器码失败"
// with the code left as it was; a failed transfer -5, a reply that is not JSON -6 (each with
// its message); any other status that status and the reply's "errormeg". When no request
// handle can be made, both outputs stay untouched. The error code holds the status after
// success too. The trust comes from `call`, which holds the cause of a failed transfer or of a
// reply that is not JSON.
bool UploadRegisterMachine(const std::string& address, const std::string& token,
                           const std::string& baseDir, std::string& errorMessage,
                           int32_t& errorCode, CloudCall& call);

// The values one registration carries, texts in the ANSI code page.
struct MachineRegistration {
    std::string token;
    std::string machineName;
    std::string machineMark;
    int32_t machineType = 0;
    std::string mac;
    std::string ip;
    std::string operatingSystem;
    int32_t osType = 0;
    std::string softwareVersion;
    std::string packageNum;
};

// The registration object: "groupId" -1 is its only number, the type numbers go as decimal text.
Json::Value MakeRegistrationObject(const MachineRegistration& registration);

namespace upload_detail {

// Where the mark comes from; its boolean is not looked at, an empty mark is the failure.
using MarkSource = bool (*)(std::string& mark);

bool UploadRegisterMachineWith(MarkSource markSource, const std::string& address,
                               const std::string& token, const std::string& baseDir,
                               std::string& errorMessage, int32_t& errorCode, CloudCall& call);

}  // namespace upload_detail
